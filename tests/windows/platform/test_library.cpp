// A DLL for the library tests: one export.
extern "C" __declspec(dllexport) int tlvTestAnswer() {
    return 42;
}
