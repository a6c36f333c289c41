/*
 * Keeps the process's list of in-process USB devices and opens handles on them. plug and unplug
 * edit a list of shared slots under the registry mutex. listInProcess copies that list and asks
 * each device for its strings, and openInProcess finds a slot by its path and hands out an
 * InProcessHandle. A slot's call mutex lets one call into its device run at a time. Handles hold
 * their slot, so a device unplugged under open handles lives on while their calls answer
 * kErrDeviceUnavailable.
 */
#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/host/program_services.h"
#include "platform/usb/device.h"
#include "platform/usb/usb_internal.h"

namespace platform {
// Made on first use; instance() falls back to it when no program services are installed.
usb::DeviceRegistry& local::usbRegistry() {
    static usb::DeviceRegistry registry{usb::DeviceRegistry::Token{}};
    return registry;
}
}  // namespace platform

namespace platform::usb {

namespace {

// isInProcessPath tests only this prefix, while findPath compares the whole path built from the
// slot id.
constexpr const char kPathPrefix[] = "\\\\?\\usb#tlvusb#";
constexpr const char kPathClassSuffix[] = "#{37538c66-9584-42d3-9632-ebad0a230d13}";

// One plugged device; handles keep it alive after unplug.
struct Slot {
    int id = 0;
    std::shared_ptr<UsbDevice> device;
    PlugFaults faults;
    bool plugged = true;
    // Counts open handles of every kind; control adds the device's foreign handles to it.
    uint32_t handles = 0;
    // Indexed by which + 1, which puts the device handle first and pipe n at n + 1.
    bool open[1 + kPipeCount] = {};  // device handle, pipes 00..02
    std::mutex call;                 // one call into the device at a time
};

std::string slotPath(int id) {
    return kPathPrefix + std::to_string(id) + kPathClassSuffix;
}

}  // namespace

struct DeviceRegistry::Impl {
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<Slot>> slots;
    // Ids start at 1 and neither unplug nor reset lowers this, so an old id never finds a newer
    // device.
    int nextId = 1;
    bool serviceAvailable = true;
    bool systemListed = true;

    // Unplugged slots are gone from the list, so their paths no longer open.
    std::shared_ptr<Slot> findPath(const std::string& path) {
        for (auto& s : slots)
            if (slotPath(s->id) == path) return s;
        return nullptr;
    }
};

DeviceRegistry::DeviceRegistry(Token) : impl_(std::make_unique<Impl>()) {}

DeviceRegistry& DeviceRegistry::instance() {
    const ProgramServices* services = programServices();
    return services ? *services->usbRegistry : local::usbRegistry();
}

int DeviceRegistry::plug(std::shared_ptr<UsbDevice> device, PlugFaults faults) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto slot = std::make_shared<Slot>();
    slot->id = impl_->nextId++;
    slot->device = std::move(device);
    slot->faults = faults;
    impl_->slots.push_back(slot);
    return slot->id;
}

void DeviceRegistry::unplug(int id) {
    // The slot dies after the lock is released: a device whose destructor
    // unplugs itself would otherwise take the lock twice.
    std::shared_ptr<Slot> gone;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto& slots = impl_->slots;
    for (auto it = slots.begin(); it != slots.end(); ++it) {
        if ((*it)->id == id) {
            (*it)->plugged = false;
            gone = std::move(*it);
            slots.erase(it);
            return;
        }
    }
}

uint32_t DeviceRegistry::openHandles(int id) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    for (const auto& s : impl_->slots)
        if (s->id == id) return s->handles;
    return 0;
}

void DeviceRegistry::setServiceAvailable(bool available) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->serviceAvailable = available;
}

void DeviceRegistry::setSystemDevicesListed(bool listed) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->systemListed = listed;
}

void DeviceRegistry::reset() {
    std::vector<std::shared_ptr<Slot>> gone;  // released after the lock, as in unplug
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Open handles keep their slots but see them unplugged; both flags return to true.
    for (auto& s : impl_->slots) s->plugged = false;
    gone.swap(impl_->slots);
    impl_->serviceAvailable = true;
    impl_->systemListed = true;
}

namespace detail {

namespace {

class InProcessHandle final : public PacketHandle {
  public:
    InProcessHandle(std::shared_ptr<Slot> slot, int which, Clock* clock)
        : PacketHandle(which, clock), slot_(std::move(slot)) {}

    ~InProcessHandle() override {
        std::lock_guard<std::mutex> lock(DeviceRegistry::instance().impl().mutex);
        // Under the registry mutex, as in openInProcess, so the count and the open flag change
        // together and the pipe can be opened again.
        slot_->handles--;
        slot_->open[which() + 1] = false;
    }

  protected:
    uint32_t tryRead(void* buffer, size_t capacity, size_t* got) override {
        std::lock_guard<std::mutex> lock(slot_->call);
        if (!slot_->plugged) return kErrDeviceUnavailable;
        // No packet waiting returns kOk without setting *got.
        if (!slot_->device->nextPacket(kReadPipe, packet_)) return kOk;
        // A buffer shorter than the packet gets its start; the rest is lost,
        // as with a short read on a bulk pipe.
        size_t n = std::min(capacity, packet_.size());
        if (n) std::memcpy(buffer, packet_.data(), n);
        *got = n;
        return kOk;
    }

    uint32_t sendPacket(const uint8_t* data, size_t length) override {
        std::lock_guard<std::mutex> lock(slot_->call);
        if (!slot_->plugged) return kErrDeviceUnavailable;
        return slot_->device->packetWritten(which(), data, length) ? kOk : kErrWriteFailed;
    }

    uint32_t control(uint32_t code, const void* in, size_t inLength, void* out, size_t outCapacity,
                     size_t* returned) override {
        // The count is read under the registry mutex, which is released before the call mutex is
        // taken, so the two locks are never held together.
        uint32_t handles;
        {
            std::lock_guard<std::mutex> lock(DeviceRegistry::instance().impl().mutex);
            handles = slot_->handles;
        }
        std::lock_guard<std::mutex> lock(slot_->call);
        if (!slot_->plugged) return kErrDeviceUnavailable;
        // For example, two handles here and one foreign handle give a count of 3.
        uint32_t count = handles + slot_->device->foreignHandles();
        return serveIoctl(*slot_->device, count, code, in, inLength, out, outCapacity, returned);
    }

  private:
    std::shared_ptr<Slot> slot_;
    std::vector<uint8_t> packet_;
};

}  // namespace

void listInProcess(std::vector<Entry>& entries) {
    auto& impl = DeviceRegistry::instance().impl();
    // Copies the slot pointers so the registry lock isn't held while devices answer.
    std::vector<std::shared_ptr<Slot>> slots;
    {
        std::lock_guard<std::mutex> lock(impl.mutex);
        slots = impl.slots;
    }
    for (const auto& s : slots) {
        Entry e;
        e.path = slotPath(s->id);
        {
            std::lock_guard<std::mutex> lock(s->call);
            e.description = s->device->description();
            e.friendlyName = s->device->friendlyName();
        }
        // Faults chosen at plug time mark only that entry, not the whole list.
        e.enumerationStatus = s->faults.enumerationFails ? kErrEnumerationFailed : kOk;
        e.detailStatus = s->faults.detailFails ? kErrDetailFailed : kOk;
        entries.push_back(std::move(e));
    }
}

bool systemDevicesListed() {
    auto& impl = DeviceRegistry::instance().impl();
    std::lock_guard<std::mutex> lock(impl.mutex);
    return impl.systemListed;
}

bool serviceAvailable() {
    auto& impl = DeviceRegistry::instance().impl();
    std::lock_guard<std::mutex> lock(impl.mutex);
    return impl.serviceAvailable;
}

bool isInProcessPath(const std::string& devicePath) {
    // sizeof counts the terminating null, so subtracting 1 compares just the prefix text.
    return devicePath.compare(0, sizeof kPathPrefix - 1, kPathPrefix) == 0;
}

uint32_t openInProcess(const std::string& devicePath, int which, Clock* clock,
                       std::unique_ptr<Handle>& handle) {
    auto& impl = DeviceRegistry::instance().impl();
    std::lock_guard<std::mutex> lock(impl.mutex);
    std::shared_ptr<Slot> slot = impl.findPath(devicePath);
    if (!slot) return kErrDeviceUnavailable;
    // Share modes refuse a second handle of the same kind in one program.
    if (slot->open[which + 1]) return kErrAlreadyOpen;
    // The handle's destructor undoes both the flag and the count.
    slot->open[which + 1] = true;
    slot->handles++;
    handle = std::make_unique<InProcessHandle>(slot, which, clock);
    return kOk;
}

}  // namespace detail
}  // namespace platform::usb
