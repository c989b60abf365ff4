// A module for the shared-library tests to open beside the test program.
#ifdef _WIN32
#define QIB_PROBE_EXPORT extern "C" __declspec(dllexport)
#else
#define QIB_PROBE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

QIB_PROBE_EXPORT int qib_probe_answer(int question) { return question * 2; }
