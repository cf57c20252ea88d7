/*
 * The Jeu elements of a test's data set, checked by Debian's Python: 200 random rows (integers,
 * null integers, texts with every control the results name, accents, long runs) are added in
 * the test's start event, or stored by Python's sqlite3 as the records of the test's
 * "param.fic" under random identifiers; Python decodes the document strictly as UTF-16LE,
 * parses it with xml.etree.ElementTree and compares every Num and Param text with what its own
 * model of the rows predicts (the file's rows in the order of their identifiers).
 */
#include "CallFixtures.h"
#include "ChunkWriter.h"
#include "RunnerFixture.h"
#include "TestFunctions.h"
#include "VmCalc.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>

namespace {

// Runs 200 seeded rows through the runner twice, once from records stored in a file and once
// through handler calls made when the test starts. Each test writes a JSON model beside the
// results, and a Python script answers "ok" only when the two agree. The fixture binds the value
// conversion and the control names that both runs need.
class TestSetOracleTest : public RunnerFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes before the binding, and TearDown undoes them in reverse. A failed
        // ASSERT here skips the test body, but TearDown still runs.
        RunnerFixture::SetUp();
        ASSERT_TRUE(bBindVmConversion(Vm().hVM, 2, 2, FALSE));
        // These texts must equal the names in kModel's show(), or each row containing such a
        // control stops matching.
        const struct {
            DWORD id;
            const char16_t *text;
        } names[] = {{25206, u"EOT"}, {25208, u"ESC"}, {25220, u"CRLF"}, {25221, u"TAB"}};
        for (const auto &n : names)
            Vm().SetMessageText(n.id, n.text);
    }
    void TearDown() override
    {
        UnbindVmConversion();
        RunnerFixture::TearDown();
    }
};

struct Row {
    // When set, the model expects "Null" whatever n holds; n is drawn all the same.
    bool bNull;
    int n;
    std::u16string text;
    int m;
};

/* JSON string of UTF-16 text (every unit escaped, so lone surrogates never appear). */
std::string Json(const std::u16string &text)
{
    std::string out = "\"";
    char sz[8];
    for (char16_t c : text) {
        snprintf(sz, sizeof sz, "\\u%04x", unsigned(c));
        out += sz;
    }
    return out + "\"";
}

/* Stores the rows as the stand-in stores a declared source: one record each, its identifier
 * and its row record; writes the model's rows in identifier order. */
const char *kWriter = R"PY(
import json, sqlite3, sys
path, rows_path, model_path = sys.argv[1], sys.argv[2], sys.argv[3]
rows = json.load(open(rows_path))
db = sqlite3.connect(path)
db.execute('CREATE TABLE records ("_position" INTEGER, "IDJeuDeTest" INTEGER, "Donn\u00e9es" BLOB)')
db.executemany('INSERT INTO records VALUES (NULL, ?, ?)', [(r[0], bytes.fromhex(r[1])) for r in rows])
db.commit()
db.close()
json.dump([r[2:] for r in sorted(rows, key=lambda r: r[0])], open(model_path, 'w'))
print('ok')
)PY";

// Compares each Jeu with its row and stops at the first difference, printing both sides. show()
// writes a control as its name or decimal code in angle brackets: BEL gives <7>, CR LF gives
// <CRLF>, a lone LF <10> and a lone CR <>. The cut to 100 characters comes after this expansion
// and does not count the quotes, so it can fall inside a bracketed name.
const char *kModel = R"PY(
import json, sys, xml.etree.ElementTree as ET
doc, model = sys.argv[1], sys.argv[2]
data = open(doc, 'rb').read()
text = data.decode('utf-16-le', 'strict')
root = ET.fromstring(text)
rows = json.load(open(model))
names = {'\x04': 'EOT', '\t': 'TAB', '\x1b': 'ESC'}
def show(s):
    out, i = '', 0
    while i < len(s):
        c = s[i]
        if ord(c) >= 32:
            out += c
        else:
            out += '<'
            if c in names:
                out += names[c]
            elif c == '\r':
                if i + 1 < len(s) and s[i + 1] == '\n':
                    out += 'CRLF'
                    i += 1
            else:
                out += str(ord(c))
            out += '>'
        i += 1
    return '"' + out[:100] + '"'
jeux = root.find('Test').findall('Jeu')
if len(jeux) != len(rows):
    print('rows', len(jeux), len(rows)); sys.exit()
for k, (jeu, row) in enumerate(zip(jeux, rows)):
    expected = [str(k + 1), 'Null' if row[0] is None else str(row[0]), show(row[1]), str(row[2])]
    got = [jeu.find('Num').text] + [p.text or '' for p in jeu.findall('Param')]
    if got != expected:
        print('row', k + 1, repr(got), repr(expected)); sys.exit()
print('ok')
)PY";

// Takes the generator by reference so that the caller's later draws continue the same sequence.
// Adding or reordering a draw changes all the data after it.
std::vector<Row> RandomRows(std::mt19937 &random)
{
    // A hex escape takes in every hex digit that follows it, so a digit or a letter from a to f
    // placed right after \x01 would change that character.
    const char16_t alphabet[] = u"abcXYZ 09<>&\"'\u00e9\u20ac\t\r\n\x1b\x04\x07\x01";
    // Leaves out the literal's NUL, which therefore never appears inside a text.
    const size_t nAlphabet = sizeof alphabet / sizeof alphabet[0] - 1;
    std::vector<Row> rows(200);
    for (Row &row : rows) {
        row.bNull = random() % 7 == 0;
        // Reducing to 32 bits and then to signed gives negative values too: 4294967295 becomes -1.
        row.n = int32_t(uint32_t(random()));
        // About a quarter of the texts have 90 to 129 units, on both sides of the model's
        // 100-character cut; the others have 0 to 11, so empty texts occur.
        const size_t nLength = random() % 4 == 0 ? 90 + random() % 40 : random() % 12;
        for (size_t i = 0; i < nLength; ++i)
            row.text += alphabet[random() % nAlphabet];
        row.m = int(random() % 1000);
    }
    return rows;
}

// Merges stderr into the result, so a Python traceback shows up in the failed comparison. The exit
// status is dropped and a failed popen gives an empty string; callers must therefore compare with
// "ok\n".
std::string RunPython(const std::string &command)
{
    std::string out;
    if (FILE *p = popen((command + " 2>&1").c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    return out;
}

TEST_F(TestSetOracleTest, TwoHundredRecordsOfTheFileAreWrittenInIdentifierOrder)
{
    // A fixed seed with plain modulo draws repeats the same rows on each run.
    std::mt19937 random(7411);
    const std::vector<Row> rows = RandomRows(random);
    /* row := header | body length | values (n, or null of type 8; the text and its NUL; m) */
    std::string json = "[";
    std::vector<int64_t> ids;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row &row = rows[i];
        ChunkWriter w;
        const size_t at = w.Begin(0);
        w.U32(3);
        // A null still carries a four-byte zero as its value, so row.n is not stored.
        if (row.bNull)
            w.U32(8).U16(WORD(8 | VMTYPE_NULL)).U32(4).U32(0);
        else
            w.IntEntry(row.n);
        // The length is in bytes and includes the NUL: "ab" gives 6, an empty text 2.
        w.U32(16).U16(16).U32(uint32_t(row.text.size() * 2 + 2));
        for (char16_t c : row.text)
            w.U16(uint16_t(c));
        w.U16(0);
        w.IntEntry(row.m);
        w.End(at);
        // JSON cannot hold raw bytes, so the record travels as hex and the writer script turns it
        // back with bytes.fromhex.
        std::string hex;
        char sz[4];
        for (uint8_t b : w.bytes) {
            snprintf(sz, sizeof sz, "%02x", b);
            hex += sz;
        }
        // Identifiers run from -50000 to 49999 and are redrawn until unused, because a duplicate
        // would leave the expected order undefined.
        int64_t id;
        do
            id = int64_t(random() % 100000) - 50000;
        while (std::find(ids.begin(), ids.end(), id) != ids.end());
        ids.push_back(id);
        // Each entry is identifier, hex record, n, text, m. The writer stores the first two and
        // keeps the last three, sorted by identifier, as the model.
        json += (i ? "," : "") + std::string("[") + std::to_string(id) + ",\"" + hex + "\"," +
                (row.bNull ? "null" : std::to_string(row.n)) + "," + Json(row.text) + "," + std::to_string(row.m) + "]";
    }
    json += "]";
    // CreateDirectoryW makes only the last component, so the levels are created one by one;
    // sqlite3.connect would not create them.
    ASSERT_TRUE(CreateDirectoryW(Dev(u"res").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(Dev(u"res\\S").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(Dev(u"res\\S\\T").c_str(), nullptr));
    // Each temporary stream closes at the end of its statement, so the files are complete before
    // Python opens them.
    std::ofstream(Host("rows.json")) << json;
    std::ofstream(Host("writer.py")) << kWriter;
    std::ofstream(Host("model.py")) << kModel;
    ASSERT_EQ(RunPython("/usr/bin/python3 '" + Host("writer.py") + "' '" + Host("res/S/T/param.fic") + "' '" +
                        Host("rows.json") + "' '" + Host("model.json") + "'"),
              "ok\n");

    // The declared parameter types 8, 16 and 8 are the ones written in the records above.
    Offer({"S", 0x10, 0, "", {{"G", 0x20, {{"T", 0x31, 0, 0, {{"n", 1, 8}, {"t", 1, 16}, {"m", 1, 8}}}}}}, {}});
    RecordingContext context(log);
    CXError error(&gstComponentDesc);
    ASSERT_EQ(runner->RunTests(u"S", &context, &error), 1);
    EXPECT_EQ(RunPython("/usr/bin/python3 '" + Host("model.py") + "' '" + Host("res/S/S.kxres") + "' '" +
                        Host("model.json") + "'"),
              "ok\n");
}

// No identifiers here: the rows are expected in the order the handler calls add them.
TEST_F(TestSetOracleTest, TwoHundredRandomRowsAreWrittenAsTheModelPredicts)
{
    std::mt19937 random(4517);
    const char16_t alphabet[] = u"abcXYZ 09<>&\"'\u00e9\u20ac\t\r\n\x1b\x04\x07\x01";
    const size_t nAlphabet = sizeof alphabet / sizeof alphabet[0] - 1;
    std::vector<Row> rows(200);
    for (Row &row : rows) {
        row.bNull = random() % 7 == 0;
        row.n = int32_t(uint32_t(random()));
        const size_t nLength = random() % 4 == 0 ? 90 + random() % 40 : random() % 12;
        for (size_t i = 0; i < nLength; ++i)
            row.text += alphabet[random() % nAlphabet];
        row.m = int(random() % 1000);
    }

    Offer({"S", 0x10, 0, "", {{"G", 0x20, {{"T", 0x31, 0, 0, {{"n", 1, 8}, {"t", 1, 16}, {"m", 1, 8}}}}}}, {}});
    RecordingContext context(log);
    FakeCall call(&context);
    // Reacts only to the start of test 0x31; without this filter the rows would be added again at
    // other events. The captured locals outlive RunTests.
    context.onBlock = [&](uint64_t nId, DWORD dwEvent) {
        if (nId != 0x31 || dwEvent != ZEVENT_TEST_START)
            return;
        for (const Row &row : rows) {
            // Replaced before each handler call so that it supplies the current row: position 1 is
            // n, 2 the text, any other m.
            call.fill = [&row](int nPosition, CXVmValue *v) {
                if (nPosition == 2) {
                    // The length is in bytes and, unlike in the stored record, leaves out the NUL.
                    v->pOps->SetFromData(v, row.text.data(), DWORD(row.text.size() * 2));
                    return;
                }
                DWORD dw = DWORD(nPosition == 1 ? row.n : row.m);
                v->pOps->SetFromNative(v, &dw);
                if (nPosition == 1 && row.bNull)
                    v->wType = WORD(v->wType | VMTYPE_NULL);
            };
            Args none;
            // Picks the handler by its place in the table, so reordering the table changes what
            // this test exercises.
            pTestHandlerRows()[10].pfnHandler(nullptr, &call, none.Pointers());
        }
    };
    CXError error(&gstComponentDesc);
    ASSERT_EQ(runner->RunTests(u"S", &context, &error), 1);
    ASSERT_TRUE(call.errors.empty());

    std::string model = "[";
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row &row = rows[i];
        // Three values per row, the same shape the writer script leaves for kModel.
        model += (i ? "," : "") + std::string("[") + (row.bNull ? "null" : std::to_string(row.n)) + "," +
                 Json(row.text) + "," + std::to_string(row.m) + "]";
    }
    model += "]";
    const std::string modelPath = Host("model.json"), scriptPath = Host("model.py");
    std::ofstream(modelPath) << model;
    std::ofstream(scriptPath) << kModel;
    const std::string command =
        "/usr/bin/python3 '" + scriptPath + "' '" + Host("res/S/S.kxres") + "' '" + modelPath + "' 2>&1";
    std::string out;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    EXPECT_EQ(out, "ok\n");
}

} // namespace
