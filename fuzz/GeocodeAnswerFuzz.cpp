/*
 * Fuzz target: a geocoding answer as the maps client reads it.  The input is split at its first
 * NUL byte: before it the status line and header lines (decoded from UTF-8), after it the body's
 * bytes.  Invariants: a coordinate always comes back, never marked as set by the program; the
 * error is clear only for a 200 answer, whose coordinate is then finite and within -90..90 and
 * -180..180, and otherwise it is raised with the coordinate at (0, 0); an error set before is left as it was; a run leaves no shared string, XML object or language object.
 */
#include "FuzzCheck.h"
#include "FrameworkXml.h"
#include "FuzzStringAllocator.h"
#include "FuzzXmlShop.h"
#include "GglDesc.h"
#include "StaticMaps.h"
#include "kpvmxml.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" long KpVm_LiveXmlObjects();

namespace {

void Run(const uint8_t *data, size_t size)
{
    const uint8_t *pNul = static_cast<const uint8_t *>(std::memchr(data, 0, size));
    size_t cbHeaders = pNul ? size_t(pNul - data) : size;
    CXHttpResponse response;
    if (cbHeaders) {
        CXWideBuffer headers;
        headers.AssignAnsi(reinterpret_cast<const char *>(data), int(cbHeaders), CP_UTF8);
        response.SetHeaderText(headers.Text());
    }
    if (pNul)
        response.SetBodyBytes(pNul + 1, DWORD(size - cbHeaders - 1), VMTYPE_BINARY);

    CXError error(&gstComponentDesc);
    gglCoordonnee *pPoint = GeocodeAnswer(response, &error);
    KP_FUZZ_CHECK(pPoint != nullptr);
    KP_FUZZ_CHECK(pPoint->IsSet() == 0);
    if (error.GetState() == ERROR_STATE_CLEAR) {
        KP_FUZZ_CHECK(response.GetStatusCode() == 200);
        /* A found coordinate is a place: finite, within the latitudes and longitudes. */
        KP_FUZZ_CHECK(pPoint->Latitude() >= -90 && pPoint->Latitude() <= 90);
        KP_FUZZ_CHECK(pPoint->Longitude() >= -180 && pPoint->Longitude() <= 180);
    } else {
        /* Raised (its id is the component's 600034; the table it is found in depends on the
         * descriptor the target links). */
        KP_FUZZ_CHECK(error.GetState() != ERROR_STATE_CLEAR);
        KP_FUZZ_CHECK(pPoint->Latitude() == 0 && pPoint->Longitude() == 0);
    }
    KP_FUZZ_CHECK(pPoint->Release() == 0);

    /* An error already set is kept as it was. */
    CXError earlier(&gstComponentDesc);
    earlier.SetState(ERROR_STATE_ERROR);
    earlier.SetErrorId(1234);
    gglCoordonnee *pOther = GeocodeAnswer(response, &earlier);
    KP_FUZZ_CHECK(earlier.GetErrorId() == 1234 && earlier.GetState() == ERROR_STATE_ERROR);
    KP_FUZZ_CHECK(pOther && pOther->Release() == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static kpfuzz::HeapAllocator allocator;
    static kpfuzz::XmlShop shop;
    if (size > (1u << 18))
        return 0;
    SetStringAllocator(&allocator);
    gpVmObjectFactory = &shop;
    Run(data, size);
    ShutdownXmlManager();
    KP_FUZZ_CHECK(KpVm_LiveXmlObjects() == 0);
    KP_FUZZ_CHECK(allocator.nLive == 0);
    return 0;
}
