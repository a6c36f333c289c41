// libtelvora.so: the exports come from telvora_core; this file holds the
// DLL's application object, which has no behaviour of its own.

namespace telvora {

class CRaroZuzoApp {};

CRaroZuzoApp theApp;

}  // namespace telvora
