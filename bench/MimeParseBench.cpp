/*
 * The messaging component's MIME reader against GMime 3, on two corpora generated here (a
 * fixed seed, so every run measures the same bytes):
 *   text      2,000 text messages of 2-8 KB: folded encoded-word headers (From, To, Subject),
 *             a quoted-printable Latin-1 body, every other one with a quoted-printable HTML
 *             alternative;
 *   attached  200 multipart messages, each a short text and one base64 attachment of
 *             100 KB-2 MB.
 *   MimeParseOurs   copies each message into a CXMimeMessage and reads it as the body reader
 *                   does (end marker, no conversion object, HTML in the text), which decodes
 *                   every header, text and attachment;
 *   MimeParseGMime  g_mime_parser_construct_message from a memory stream over the same bytes,
 *                   the header getters (addresses formatted, so that their words are decoded),
 *                   and every leaf decoded into a null stream, text leaves through a charset
 *                   filter to UTF-8.
 * It also measures the two body decoders on 16 MB of encoded text: Base64Decode and
 * QuotedPrintableDecode against g_mime_encoding_base64_decode_step and
 * g_mime_encoding_quoted_decode_step into a buffer allocated once.  Our decoders return a buffer
 * of their own, so the heap is made to keep what it grew (as in any program that decodes more
 * than one body): both sides then write into memory already touched, and neither pays the
 * kernel's first-touch faults on 14 MB each round.
 * All report MB/s of input (raw message bytes or encoded text).
 */
#include "FuzzStringAllocator.h"
#include "MimeCodecs.h"
#include "MimeMessage.h"

#include <benchmark/benchmark.h>
#include <gmime/gmime.h>
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const bool gbSteadyHeap = [] {
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    return true;
}();

struct Rng {
    uint32_t x;
    uint32_t Next()
    {
        x = x * 1103515245u + 12345u;
        return (x >> 8) & 0xFFFFFF;
    }
    uint32_t Below(uint32_t n) { return Next() % n; }
};

std::string Encoded(const std::string &bytes, bool bBase64)
{
    DWORD cb = 0;
    char *p = bBase64 ? Base64Encode(reinterpret_cast<const BYTE *>(bytes.data()), DWORD(bytes.size()), TRUE, &cb)
                      : QuotedPrintableEncodeLines(reinterpret_cast<const BYTE *>(bytes.data()), DWORD(bytes.size()),
                                                   FALSE, &cb);
    std::string out(p ? p : "", cb);
    std::free(p);
    return out;
}

std::string Words(Rng &rng, size_t cb)
{
    static const char *const words[] = {"caf\xe9", "cr\xe8me", "the", "meeting", "report", "na\xefve", "quarter",
                                        "\xe9t\xe9", "numbers", "and", "budget", "r\xe9sum\xe9", "plan", "next"};
    std::string out;
    size_t nLine = 0;
    while (out.size() < cb) {
        const char *w = words[rng.Below(sizeof words / sizeof words[0])];
        out += w;
        nLine += std::strlen(w) + 1;
        if (nLine > 60) {
            out += "\r\n";
            nLine = 0;
        } else {
            out += ' ';
        }
    }
    return out;
}

std::string Headers(Rng &rng, int i)
{
    std::string h = "From: =?ISO-8859-1?Q?Andr=E9_Lef=E8vre?= <andre" + std::to_string(i) + "@example.org>\r\n";
    h += "To: =?UTF-8?B?w4lsb2RpZQ==?= <e@example.org>,\r\n \"Doe, John\" <j@example.org>, k@example.org\r\n";
    h += "Subject: =?ISO-8859-1?Q?R=E9union_du_" + std::to_string(rng.Below(100)) +
         "?=\r\n =?UTF-8?B?4oCUIG9yZHJlIGR1IGpvdXI=?=\r\n";
    h += "Date: Mon, 14 Dec 2026 10:05:09 +0100\r\nMessage-ID: <" + std::to_string(i) + "@example.org>\r\n";
    h += "MIME-Version: 1.0\r\n";
    return h;
}

struct Corpus {
    std::vector<std::string> messages;
    size_t cbTotal = 0;
};

const Corpus &TextCorpus()
{
    static const Corpus corpus = [] {
        Corpus c;
        Rng rng{20261214};
        for (int i = 0; i < 2000; ++i) {
            std::string text = Words(rng, 2048 + rng.Below(4096));
            std::string m = Headers(rng, i);
            std::string qp = Encoded(text, false);
            if (i % 2 == 0) {
                m += "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" + qp;
            } else {
                m += "Content-Type: multipart/alternative; boundary=\"=_alt_" + std::to_string(i) + "\"\r\n\r\n";
                m += "--=_alt_" + std::to_string(i) +
                     "\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
                     qp.substr(0, qp.size() / 2) + "\r\n";
                m += "--=_alt_" + std::to_string(i) +
                     "\r\nContent-Type: text/html; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
                     Encoded("<html><body><p>" + text.substr(0, text.size() / 2) + "</p></body></html>", false) + "\r\n";
                m += "--=_alt_" + std::to_string(i) + "--\r\n";
            }
            c.cbTotal += m.size();
            c.messages.push_back(std::move(m));
        }
        return c;
    }();
    return corpus;
}

const Corpus &AttachedCorpus()
{
    static const Corpus corpus = [] {
        Corpus c;
        Rng rng{4242};
        for (int i = 0; i < 200; ++i) {
            std::string data(100 * 1024 + rng.Below(1948 * 1024), '\0');
            for (char &b : data)
                b = static_cast<char>(rng.Next());
            std::string m = Headers(rng, i);
            m += "Content-Type: multipart/mixed; boundary=\"=_mix_" + std::to_string(i) + "\"\r\n\r\n";
            m += "--=_mix_" + std::to_string(i) +
                 "\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
                 Words(rng, 600) + "\r\n";
            m += "--=_mix_" + std::to_string(i) +
                 "\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\nContent-Transfer-Encoding: base64\r\n"
                 "Content-Disposition: attachment; filename=\"data.bin\"\r\n\r\n" +
                 Encoded(data, true) + "\r\n";
            m += "--=_mix_" + std::to_string(i) + "--\r\n";
            c.cbTotal += m.size();
            c.messages.push_back(std::move(m));
        }
        return c;
    }();
    return corpus;
}

const Corpus &CorpusOf(int64_t n) { return n == 0 ? TextCorpus() : AttachedCorpus(); }

void BM_MimeParseOurs(benchmark::State &state)
{
    static kpfuzz::HeapAllocator allocator;
    SetStringAllocator(&allocator);
    const Corpus &corpus = CorpusOf(state.range(0));
    size_t nChecked = 0;
    for (auto _ : state) {
        for (const std::string &raw : corpus.messages) {
            CXMimeMessage m;
            if (!m.SetRawText(DWORD(raw.size())))
                state.SkipWithError("no memory");
            std::memcpy(m.RawText(), raw.data(), raw.size());
            m.Parse("\r\n.\r\n", nullptr, TRUE, 0);
            nChecked += m.GetTextBody().Length() > 0 && m.ToCount() == 3;
        }
    }
    if (nChecked != corpus.messages.size() * size_t(state.iterations()))
        state.SkipWithError("a message did not read whole");
    state.SetBytesProcessed(int64_t(corpus.cbTotal) * state.iterations());
}

void DecodeLeaf(GMimeObject *, GMimeObject *part, gpointer pCount)
{
    if (!GMIME_IS_PART(part))
        return;
    GMimeDataWrapper *content = g_mime_part_get_content(GMIME_PART(part));
    if (!content)
        return;
    GMimeStream *null = g_mime_stream_null_new();
    GMimeContentType *type = g_mime_object_get_content_type(part);
    const char *charset = g_mime_object_get_content_type_parameter(part, "charset");
    if (g_mime_content_type_is_type(type, "text", "*") && charset) {
        GMimeStream *filtered = g_mime_stream_filter_new(null);
        GMimeFilter *filter = g_mime_filter_charset_new(charset, "utf-8");
        g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered), filter);
        g_object_unref(filter);
        g_mime_data_wrapper_write_to_stream(content, filtered);
        g_mime_stream_flush(filtered);
        g_object_unref(filtered);
    } else {
        g_mime_data_wrapper_write_to_stream(content, null);
    }
    g_object_unref(null);
    ++*static_cast<size_t *>(pCount);
}

void BM_MimeParseGMime(benchmark::State &state)
{
    static const bool bInit = (g_mime_init(), true);
    (void)bInit;
    const Corpus &corpus = CorpusOf(state.range(0));
    size_t nLeaves = 0;
    for (auto _ : state) {
        for (const std::string &raw : corpus.messages) {
            GMimeStream *stream =
                g_mime_stream_mem_new_with_buffer(raw.data(), raw.size());
            GMimeParser *parser = g_mime_parser_new_with_stream(stream);
            GMimeMessage *message = g_mime_parser_construct_message(parser, nullptr);
            if (!message) {
                state.SkipWithError("GMime refused a message");
                break;
            }
            for (InternetAddressList *list : {g_mime_message_get_from(message), g_mime_message_get_to(message),
                                              g_mime_message_get_cc(message)}) {
                char *psz = internet_address_list_to_string(list, nullptr, FALSE);
                g_free(psz);
            }
            benchmark::DoNotOptimize(g_mime_message_get_subject(message));
            benchmark::DoNotOptimize(g_mime_message_get_date(message));
            benchmark::DoNotOptimize(g_mime_message_get_message_id(message));
            g_mime_message_foreach(message, DecodeLeaf, &nLeaves);
            g_object_unref(message);
            g_object_unref(parser);
            g_object_unref(stream);
        }
    }
    benchmark::DoNotOptimize(nLeaves);
    state.SetBytesProcessed(int64_t(corpus.cbTotal) * state.iterations());
}

const std::string &EncodedText(bool bBase64)
{
    static const std::string base64 = [] {
        Rng rng{7};
        std::string data(12u << 20, '\0');
        for (char &b : data)
            b = static_cast<char>(rng.Next());
        return Encoded(data, true);
    }();
    static const std::string qp = [] {
        Rng rng{8};
        return Encoded(Words(rng, 14u << 20), false);
    }();
    return bBase64 ? base64 : qp;
}

void BM_DecodeOurs(benchmark::State &state)
{
    const std::string &text = EncodedText(state.range(0) == 0);
    for (auto _ : state) {
        DWORD cb = 0;
        BYTE *p = state.range(0) == 0 ? Base64Decode(text.data(), DWORD(text.size()), &cb)
                                      : QuotedPrintableDecode(text.data(), DWORD(text.size()), &cb);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
    state.SetBytesProcessed(int64_t(text.size()) * state.iterations());
}

void BM_DecodeGMime(benchmark::State &state)
{
    const std::string &text = EncodedText(state.range(0) == 0);
    std::vector<unsigned char> out(text.size() + 16);
    for (auto _ : state) {
        int nState = 0;
        guint32 save = 0;
        const auto *in = reinterpret_cast<const unsigned char *>(text.data());
        size_t n = state.range(0) == 0 ? g_mime_encoding_base64_decode_step(in, text.size(), out.data(), &nState, &save)
                                       : g_mime_encoding_quoted_decode_step(in, text.size(), out.data(), &nState, &save);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(int64_t(text.size()) * state.iterations());
}

} // namespace

/* Argument 0: the text corpus (or base64), 1: the attached corpus (or quoted-printable). */
BENCHMARK(BM_MimeParseOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MimeParseGMime)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecodeOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DecodeGMime)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
