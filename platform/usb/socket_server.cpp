#include "platform/usb/socket_server.h"

namespace platform::usb {

struct SocketDeviceServer::Impl {
    std::shared_ptr<UsbDevice> device;
    std::string path;
};

SocketDeviceServer::SocketDeviceServer(std::shared_ptr<UsbDevice> device, std::string folder)
    : impl_(std::make_unique<Impl>()) {
    impl_->device = std::move(device);
    impl_->path = std::move(folder);
}
SocketDeviceServer::~SocketDeviceServer() = default;
uint32_t SocketDeviceServer::start() {
    return kErrDeviceUnavailable;
}
void SocketDeviceServer::pollOnce(int) {}
void SocketDeviceServer::run() {}
void SocketDeviceServer::stop() {}
const std::string& SocketDeviceServer::path() const {
    return impl_->path;
}
uint32_t SocketDeviceServer::openConnections() const {
    return 0;
}

}  // namespace platform::usb
