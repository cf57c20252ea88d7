/*
 * What the bar-code tests share: the machine (VmFixture) with a text for every message id the
 * library uses, each naming its id ("[28262 %1]"), so that tests check messages by number; a
 * symbol's module row; and running the outside tools.
 */
#ifndef KP_BARCODE_TESTSUPPORT_H
#define KP_BARCODE_TESTSUPPORT_H

#include "BarcodeObject.h"
#include "LinearSymbology.h"
#include "MessageText.h"
#include "VmFixture.h"
#include "kpvmpaint.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class BarcodeFixture : public VmFixture {
protected:
    void SetUp() override
    {
        VmFixture::SetUp();
        ASSERT_TRUE(Vm().BindMessages());
        static const DWORD kaIds[] = {28160, 28261, 28262, 28269, 28270, 28271, 28272, 25007, 25063, 28321, 6885,
                                      25000, 25041, 25856, 25859, 28265, 28266, 28275, 28276, 25001, 25002,
                                      25032, 28268, 28995, 28998, 25005, 25033};
        for (DWORD id : kaIds)
            Vm().SetMessageText(id, Named(id).c_str());
        ASSERT_TRUE(m_paint.BindPaint(Vm().hVM));
        SetMessageCallback(Vm().GetMessageCallback());
    }

    void TearDown() override
    {
        Vm().ClearMessageTexts();
        SetMessageCallback(nullptr);
        VmFixture::TearDown();
    }

    /* The text the machine gives for an id: "[id %1 %2]". */
    static std::u16string Named(DWORD id)
    {
        const std::string s = "[" + std::to_string(id) + " %1 %2]";
        return std::u16string(s.begin(), s.end());
    }
    static std::u16string Named(DWORD id, const std::u16string &a, const std::u16string &b = u"")
    {
        const std::string s = "[" + std::to_string(id) + " ";
        return std::u16string(s.begin(), s.end()) + a + u" " + b + u"]";
    }

    std::vector<STVmPaintCall> PaintLog()
    {
        const int n = m_paint.GetPaintLog(nullptr, 0);
        std::vector<STVmPaintCall> calls(size_t(n > 0 ? n : 0));
        if (n > 0)
            calls.resize(size_t(m_paint.GetPaintLog(calls.data(), n)));
        return calls;
    }

    KpVmPaintControl m_paint;
};

/* The symbol's modules as "1"/"0" text, or "" when nothing is encoded. */
inline std::string ModuleRow(CXBarcodeObject *p)
{
    auto *pLinear = dynamic_cast<CXLinearSymbology *>(p->GetSymbology());
    return pLinear && pLinear->bEncoded() ? pLinear->ModuleRow() : std::string();
}

/* A command's standard output and exit status. */
inline std::string Run(const std::string &cmd, int *pnStatus = nullptr)
{
    std::string out;
    FILE *pipe = popen(cmd.c_str(), "r");
    if (!pipe)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0)
        out.append(buf, n);
    const int nStatus = pclose(pipe);
    if (pnStatus)
        *pnStatus = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    return out;
}

inline std::string Utf8(const std::u16string &s)
{
    std::string out;
    for (char16_t c : s)
        out += c < 0x80 ? char(c) : '?';
    return out;
}

/* A memory context over a top-down 32-bit DIB, what the painter draws into, every pixel first
 * dwFill (0, as the DIB is made, unless given); bSelect false leaves the DIB out of the context.
 * Both are freed with the object. */
struct Canvas {
    Canvas(LONG w, LONG h, uint32_t dwFill = 0, bool bSelect = true) : nW(w), nH(h)
    {
        BITMAPINFO bmi = {};
        bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void *pv = nullptr;
        hbm = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &pv, nullptr, 0);
        pBits = static_cast<uint32_t *>(pv);
        if (pBits && dwFill != 0)
            std::fill_n(pBits, Pixels(), dwFill);
        hdc = CreateCompatibleDC(nullptr);
        if (bSelect)
            SelectObject(hdc, hbm);
    }
    ~Canvas()
    {
        DeleteDC(hdc);
        DeleteObject(hbm);
    }
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;

    size_t Pixels() const { return size_t(nW) * size_t(nH); }
    uint32_t At(LONG x, LONG y) const { return pBits[size_t(y) * size_t(nW) + size_t(x)] & 0xFFFFFF; }
    /* Whether every pixel still holds dwPixel. */
    bool bAll(uint32_t dwPixel) const
    {
        return pBits && std::all_of(pBits, pBits + Pixels(), [dwPixel](uint32_t p) { return p == dwPixel; });
    }

    LONG nW, nH;
    HBITMAP hbm = nullptr;
    HDC hdc = nullptr;
    uint32_t *pBits = nullptr;
};

inline std::string StripTrailingZeros(std::string s)
{
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    return s;
}

#endif /* KP_BARCODE_TESTSUPPORT_H */
