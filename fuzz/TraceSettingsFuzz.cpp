/*
 * Fuzz target: the online component's trace settings.  The input is the settings file
 * "\debugorsolan.ini" as a user may leave it on the device; the trace is started on it (which
 * reads the switches of the thirty level groups, the output flags and the deletion flag), one
 * line is printed on every level it switched on, and the trace is released.  The invariants:
 * the switches stay 300 characters and a level is on exactly when its switch is "x", the trace
 * window stands exactly when its output is asked for, and after the release no level is on and
 * no window is left.
 */
#include "FuzzCheck.h"
#include "FuzzDevice.h"
#include "GglTrace.h"

#include <cstdint>

#include <sys/stat.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 16384)
        return 0;
    static const bool bFolders = [] {
        /* The trace file's folder, so that lines reach the file rather than the fallback. */
        mkdir((kpfuzz::DeviceRoot() + "/C:").c_str(), 0755);
        return mkdir((kpfuzz::DeviceRoot() + "/C:/temp").c_str(), 0755) == 0;
    }();
    (void)bFolders;
    static const uint8_t kEmpty[1] = {};
    kpfuzz::PutDeviceFile("debugorsolan.ini", size ? data : kEmpty, size);
    /* A file kept by one input ("MTRACE_DELTRACE=NO") must not grow across the whole run. */
    unlink((kpfuzz::DeviceRoot() + "/C:/temp/TRACEGGL.TXT").c_str());

    CXMTrace trace;
    trace.Start(nullptr);
    KP_FUZZ_CHECK(((trace.OutputFlags() & TRACE_OUTPUT_WINDOW) != 0) == (trace.Window() != nullptr));
    const WCHAR *pszSwitches = trace.Switches();
    for (int i = 0; i < TRACE_LEVELS; ++i) {
        bool bOn = trace.IsLevelOn(i) != FALSE;
        KP_FUZZ_CHECK(bOn == (pszSwitches[i] == u'x'));
        if (bOn && (trace.OutputFlags() & (TRACE_OUTPUT_FILE | TRACE_OUTPUT_WINDOW)))
            trace.Print(i, u"level %d: %s", i, u"\u00e9t\u00e9");
    }
    trace.Release();
    KP_FUZZ_CHECK(trace.Window() == nullptr);
    for (int i = 0; i < TRACE_LEVELS; ++i)
        KP_FUZZ_CHECK(!trace.IsLevelOn(i));
    return 0;
}
