/*
 * The collator cache (see CollatorCache.h).  The strengths follow what the comparison flags
 * ask to ignore: ignoring case keeps accents (secondary strength); ignoring accents keeps case,
 * which ICU expresses as primary strength with the case level switched on; ignoring both is
 * primary strength.  Normalisation is on so that a decomposed accent compares like the
 * precomposed character.
 */
#include "CollatorCache.h"

const char *pszIcuLocaleName(EVmLocale eLocale)
{
    switch (eLocale) {
    case EVmLocale::French:
        return "fr_FR";
    case EVmLocale::English:
        return "en_US";
    case EVmLocale::Chinese:
        return "zh_CN";
    default:
        return "";
    }
}

CXCollatorCache &CXCollatorCache::Instance()
{
    static CXCollatorCache s_cache;
    return s_cache;
}

CXCollatorCache::~CXCollatorCache()
{
    for (auto &row : m_collators) {
        for (auto &slot : row) {
            UCollator *pCollator = slot.exchange(nullptr);
            if (pCollator)
                ucol_close(pCollator);
        }
    }
}

UCollator *CXCollatorCache::pOpen(EVmLocale eLocale, EVmStrength eStrength)
{
    UErrorCode err = U_ZERO_ERROR;
    UCollator *pCollator = ucol_open(pszIcuLocaleName(eLocale), &err);
    if (U_FAILURE(err))
        return nullptr;
    UColAttributeValue strength = UCOL_TERTIARY;
    UColAttributeValue caseLevel = UCOL_OFF;
    switch (eStrength) {
    case EVmStrength::IgnoreCase:
        strength = UCOL_SECONDARY;
        break;
    case EVmStrength::IgnoreAccents:
        strength = UCOL_PRIMARY;
        caseLevel = UCOL_ON;
        break;
    case EVmStrength::IgnoreBoth:
        strength = UCOL_PRIMARY;
        break;
    default:
        break;
    }
    ucol_setAttribute(pCollator, UCOL_STRENGTH, strength, &err);
    ucol_setAttribute(pCollator, UCOL_CASE_LEVEL, caseLevel, &err);
    ucol_setAttribute(pCollator, UCOL_NORMALIZATION_MODE, UCOL_ON, &err);
    if (U_FAILURE(err)) {
        ucol_close(pCollator);
        return nullptr;
    }
    return pCollator;
}

UCollator *CXCollatorCache::pGet(EVmLocale eLocale, EVmStrength eStrength)
{
    int nLocale = static_cast<int>(eLocale);
    int nStrength = static_cast<int>(eStrength);
    if (nLocale < 0 || nLocale >= kLocales || nStrength < 0 || nStrength >= kStrengths)
        return nullptr;
    std::atomic<UCollator *> &slot = m_collators[nLocale][nStrength];
    UCollator *pCollator = slot.load(std::memory_order_acquire);
    if (pCollator)
        return pCollator;
    std::lock_guard<std::mutex> lock(m_mutex);
    pCollator = slot.load(std::memory_order_acquire);
    if (!pCollator) {
        pCollator = pOpen(eLocale, eStrength);
        slot.store(pCollator, std::memory_order_release);
    }
    return pCollator;
}
