/*
 * The conversion rules against their Python model (tools/conversion_model.py, written apart
 * from the C++ code): every parameter kind 0-137 with and without the extra-conversion flag and
 * the three whole parameter words the rules name, normalised by either string mode's map, over
 * the argument kinds and component kinds the rules name, both string modes and target classes
 * 0-2.  The model prints the disagreements.
 */
#include "PythonOracle.h"

#include "analysis/ComponentType.h"
#include "analysis/OverloadResolution.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ModelPath()
{
    return KP_SOURCE_DIR "/tools/conversion_model.py";
}

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(ConversionRuleOracleTest, EveryParameterKindAgreesWithThePythonModel)
{
    std::vector<DWORD> params;
    for (DWORD k = 0; k < 138; ++k) {
        params.push_back(k);
        params.push_back(k | PARAM_FLAG_EXTRA_CONVERSION);
    }
    for (DWORD w : {0x10084u, 0x20084u, 0x30084u, 0x8000u | 50u, 0x200u | 16u})
        params.push_back(w);
    std::vector<WORD> args;
    for (WORD a = 0; a <= 31; ++a)
        args.push_back(a);
    for (WORD a : {34, 35, 36, 37, 50, 58, 61, 62, 64, 69, 70, 73, 81, 82, 83, 105, 106, 110, 111, 113, 125, 128, 129,
                   133, 134, 135, 136, 4207, 0x110, 0x11F})
        args.push_back(a);
    const int akKinds[] = {0,  8,  9,   10,  11,  15,  17,  20,  22,  24,  26,  27,  28,  29,  30, 31,
                           32, 33, 34,  35,  37,  41,  42,  43,  45,  57,  93,  99,  106, 118, 121, 124,
                           125, 162, 165, 166, 167, 168, 173, 175, 179};
    std::string sInput;
    sInput.reserve(8 << 20);
    auto line = [&](DWORD pf, WORD a, int k, int m, int t) {
        const DWORD p = MapParamType(WORD(pf & 0xFFFF), m);
        const int nClass = ConversionRule(pf, p, a, k, m, t);
        sInput += std::to_string(pf) + ' ' + std::to_string(a) + ' ' + std::to_string(k) + ' ' + std::to_string(m) +
                  ' ' + std::to_string(t) + ' ' + std::to_string(nClass) + '\n';
    };
    size_t nLines = 0;
    for (DWORD pf : params) {
        for (int m = 0; m <= 1; ++m) {
            /* Every argument type with no component kind, for each target class. */
            for (int t = 0; t <= 2; ++t)
                for (WORD a : args)
                    line(pf, a, 0, m, t), ++nLines;
            /* Every component kind with a few argument types. */
            for (int k : akKinds)
                for (WORD a : {WORD(0), WORD(8), WORD(16), WORD(31), WORD(50), WORD(135), WORD(136)})
                    line(pf, a, k, m, 0), ++nLines;
        }
    }
    std::string sOutput;
    ASSERT_TRUE(kptest::RunPython(ReadFile(ModelPath()), sInput, sOutput)) << sOutput;
    EXPECT_NE(sOutput.find("checked " + std::to_string(nLines) + " mismatches 0"), std::string::npos) << sOutput;
}
