/*
 * ICU collators for the text service's comparisons, one per locale and strength.
 *
 * Opening a collator costs far more than a comparison, and comparisons come in bursts (a
 * library sorting a list).  Each collator is opened on first use, configured once and then
 * only read: ICU allows concurrent comparisons on a collator that is no longer changed, so the
 * comparisons themselves take no lock.  The cache closes them when the machine is unloaded.
 */
#ifndef KP_VM_COLLATORCACHE_H
#define KP_VM_COLLATORCACHE_H

#include <unicode/ucol.h>

#include <atomic>
#include <mutex>

/* Locales the machine knows; every other locale compares with the root collation. */
enum class EVmLocale { Root, French, English, Chinese, Count };

/* What a comparison ignores, from the text service's comparison flags. */
enum class EVmStrength { All, IgnoreCase, IgnoreAccents, IgnoreBoth, Count };

const char *pszIcuLocaleName(EVmLocale eLocale);

class CXCollatorCache {
public:
    static CXCollatorCache &Instance();
    ~CXCollatorCache();

    /* The collator, or null when ICU cannot open one (the caller then compares binary). */
    UCollator *pGet(EVmLocale eLocale, EVmStrength eStrength);

private:
    static constexpr int kLocales = static_cast<int>(EVmLocale::Count);
    static constexpr int kStrengths = static_cast<int>(EVmStrength::Count);

    static UCollator *pOpen(EVmLocale eLocale, EVmStrength eStrength);

    std::mutex m_mutex; /* serialises opening; reads go through the atomics */
    std::atomic<UCollator *> m_collators[kLocales][kStrengths] = {};
};

#endif /* KP_VM_COLLATORCACHE_H */
