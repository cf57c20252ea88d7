/*
 * What the date tests share: a pinned time zone for one test, and the Python script that gives
 * an instant's local time in a named zone (zoneinfo), the oracle of the local conversions.
 */
#ifndef KP_MESS_ZONE_TESTING_H
#define KP_MESS_ZONE_TESTING_H

#include <cstdlib>
#include <string>

namespace messtest {

/* Pins $TZ for one test and gives the old value back. */
class ZonePin {
public:
    explicit ZonePin(const char *pszZone)
    {
        const char *pszOld = std::getenv("TZ");
        m_bHad = pszOld != nullptr;
        if (m_bHad)
            m_old = pszOld;
        setenv("TZ", pszZone, 1);
    }
    ~ZonePin()
    {
        if (m_bHad)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
    }
    ZonePin(const ZonePin &) = delete;
    ZonePin &operator=(const ZonePin &) = delete;

private:
    bool m_bHad = false;
    std::string m_old;
};

/* Input: the zone's name on the first line, then one Unix instant a line.  Output: each
 * instant's local time in that zone, YYYYMMDDHHMMSS, one a line. */
inline const char kLocalTimeScript[] = R"PY(
import sys, datetime
from zoneinfo import ZoneInfo
lines = open(sys.argv[1]).read().splitlines()
zone = ZoneInfo(lines[0])
for t in lines[1:]:
    print(datetime.datetime.fromtimestamp(int(t), zone).strftime('%Y%m%d%H%M%S'))
)PY";

} // namespace messtest

#endif
