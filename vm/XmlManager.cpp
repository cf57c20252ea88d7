/*
 * "GestionnaireXML" version 8 on pugixml (see XmlManager.h and vmxml.h).
 *
 * Object model: a document owns a pugi::xml_document; node and attribute objects are small
 * counted handles that hold a reference on their document, so a node outlives every release of
 * the document by its other holders.  Their memory is the document's own (CXHandleBlocks), and
 * its namespace objects are one per prefix: a feed's load asks for a handle per node and a
 * namespace per prefixed name, which then cost no heap call each.  pugixml frees a node it
 * removes, so nothing is ever removed while a document lives: a detached node, and the content
 * a text or a new root replaces, move into a "parking" element of their own placed in front of
 * the root.  Every holder's handle therefore stays valid; parking elements never show (the
 * document's nodes, sibling walks and saves skip them).
 *
 * Outside input: the parse reads the UTF-16 text with pugixml's default options, which skip a
 * document type declaration without processing it: no entity it declares is expanded and
 * nothing is fetched; only the predefined entities and character references are decoded.  The
 * parser, the copy and the writer of pugixml walk trees without recursion, so a deeply nested
 * document costs memory in proportion to its size, not stack.  Texts given to the node
 * operations and texts written are made well-formed: invalid UTF-8, unpaired surrogates and the
 * characters XML 1.0 forbids become U+FFFD.  An element's text is all of its text and CDATA
 * before its first child element: an answer cannot hide part of a value behind a comment.
 */
#include "XmlManager.h"

#include "VmLog.h"
#include "XmlUtf16.h"
#include "kpvmxml.h"
#include "vmapi.h"

#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

/* The address sanitizer's build, as either compiler tells it. */
#if defined(__SANITIZE_ADDRESS__)
#define KP_HANDLE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KP_HANDLE_SANITIZED 1
#endif
#endif
#if defined(KP_HANDLE_SANITIZED)
#include <sanitizer/asan_interface.h>
#define KP_HANDLE_POISON(p, cb) ASAN_POISON_MEMORY_REGION(p, cb)
#define KP_HANDLE_UNPOISON(p, cb) ASAN_UNPOISON_MEMORY_REGION(p, cb)
#else
#define KP_HANDLE_POISON(p, cb) ((void)(p), (void)(cb))
#define KP_HANDLE_UNPOISON(p, cb) ((void)(p), (void)(cb))
#endif

namespace {

/* A name no well-formed document can hold: marks the parking elements. */
constexpr const char *kParkName = " parked";
/* Inputs above this many bytes are refused before any is read into memory. */
constexpr INT64 kMaxInputBytes = INT64(512) << 20;
constexpr const char kReplacement[] = "\xEF\xBF\xBD";

std::atomic<long> g_nLive{0};
std::atomic<bool> g_bRefuse{false};

CXVmLog<STVmXmlCall> &XmlLog()
{
    static CXVmLog<STVmXmlCall> s_log;
    return s_log;
}

void CopyCut(char *pDst, size_t cbDst, const char *pszSrc)
{
    size_t i = 0;
    for (; pszSrc && i + 1 < cbDst && pszSrc[i]; ++i)
        pDst[i] = pszSrc[i];
    pDst[i] = 0;
}

void Log(int nObject, int nSlot, INT_PTR nAnswer, INT_PTR a = 0, const char *pszName = nullptr,
         const char *pszText = nullptr)
{
    XmlLog().AddWith([&](STVmXmlCall &call) {
        call.nObject = nObject;
        call.nSlot = nSlot;
        call.nAnswer = nAnswer;
        call.a = a;
        CopyCut(call.szName, sizeof(call.szName), pszName);
        CopyCut(call.szText, sizeof(call.szText), pszText);
    });
}

/* ---- Well-formed text ------------------------------------------------------------------- */

bool bAllowedInXml(uint32_t ch)
{
    if (ch < 0x20)
        return ch == 0x09 || ch == 0x0A || ch == 0x0D;
    if (ch >= 0xD800 && ch <= 0xDFFF)
        return false;
    return ch != 0xFFFE && ch != 0xFFFF && ch <= 0x10FFFF;
}

void AppendUtf8(std::string &out, uint32_t ch)
{
    if (ch < 0x80) {
        out += char(ch);
    } else if (ch < 0x800) {
        out += char(0xC0 | (ch >> 6));
        out += char(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += char(0xE0 | (ch >> 12));
        out += char(0x80 | ((ch >> 6) & 0x3F));
        out += char(0x80 | (ch & 0x3F));
    } else {
        out += char(0xF0 | (ch >> 18));
        out += char(0x80 | ((ch >> 12) & 0x3F));
        out += char(0x80 | ((ch >> 6) & 0x3F));
        out += char(0x80 | (ch & 0x3F));
    }
}

/* One character of UTF-8 at p (n bytes left): its value and length, or length 0 when the
 * bytes are not a shortest-form encoding. */
size_t nDecodeUtf8(const unsigned char *p, size_t n, uint32_t *pch)
{
    const unsigned char b = p[0];
    size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || len > n)
        return 0;
    uint32_t ch = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        ch = (ch << 6) | (p[i] & 0x3F);
    }
    static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (ch < kMin[len])
        return 0;
    *pch = ch;
    return len;
}

/* The UTF-8 text with every invalid sequence and forbidden character as U+FFFD. */
std::string WellFormed(const char *psz, size_t cb)
{
    std::string out;
    out.reserve(cb);
    const auto *p = reinterpret_cast<const unsigned char *>(psz);
    for (size_t i = 0; i < cb;) {
        uint32_t ch = 0;
        const size_t len = nDecodeUtf8(p + i, cb - i, &ch);
        if (len == 0 || !bAllowedInXml(ch)) {
            out += kReplacement;
            i += len ? len : 1;
            continue;
        }
        out.append(psz + i, len);
        i += len;
    }
    return out;
}

/* A written text: the writer turns control characters into character references, which XML
 * 1.0 forbids as well; they become U+FFFD, as raw forbidden characters do. */
std::string WellFormedOutput(const std::string &text)
{
    std::string clean = WellFormed(text.data(), text.size());
    std::string out;
    out.reserve(clean.size());
    for (size_t i = 0; i < clean.size();) {
        if (clean.compare(i, 2, "&#") == 0) {
            size_t j = i + 2;
            uint32_t value = 0;
            bool bHex = j < clean.size() && clean[j] == 'x';
            j += bHex ? 1 : 0;
            const size_t start = j;
            while (j < clean.size() && j - start < 8 && std::isxdigit(static_cast<unsigned char>(clean[j])) &&
                   (bHex || std::isdigit(static_cast<unsigned char>(clean[j])))) {
                const char c = clean[j];
                value = value * (bHex ? 16 : 10) +
                        uint32_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
                ++j;
            }
            if (j > start && j < clean.size() && clean[j] == ';' && !bAllowedInXml(value)) {
                out += kReplacement;
                i = j + 1;
                continue;
            }
        }
        out += clean[i++];
    }
    return out;
}

/* The UTF-16 content of a shared-string handle (vmapi.h), as well-formed UTF-8. */
std::string Utf8FromHandle(const void *pvHandle)
{
    std::string out;
    if (!pvHandle)
        return out;
    STSharedStringHeader header;
    std::memcpy(&header, static_cast<const BYTE *>(pvHandle) - sizeof(header), sizeof(header));
    const size_t cch = header.dwLength / 2;
    const auto *pb = static_cast<const BYTE *>(pvHandle);
    out.reserve(cch);
    for (size_t i = 0; i < cch; ++i) {
        uint32_t ch = uint32_t(pb[2 * i]) | uint32_t(pb[2 * i + 1]) << 8;
        if (ch >= 0xD800 && ch <= 0xDBFF && i + 1 < cch) {
            const uint32_t lo = uint32_t(pb[2 * i + 2]) | uint32_t(pb[2 * i + 3]) << 8;
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                ch = 0x10000 + ((ch - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            }
        }
        AppendUtf8(out, bAllowedInXml(ch) ? ch : 0xFFFD);
    }
    return out;
}

/* A name an element or attribute may carry: no markup or blank, not starting like a number. */
bool bUsableName(const char *psz)
{
    if (!psz || !*psz)
        return false;
    const unsigned char first = static_cast<unsigned char>(psz[0]);
    if (std::isdigit(first) || first == '-' || first == '.' || first == ':')
        return false;
    for (const char *p = psz; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c <= 0x20 || std::strchr("<>&\"'=/!?;,()[]{}`\\|*+#$%^~@", c))
            return false;
    }
    return true;
}

const char *pszAfterColon(const char *psz)
{
    const char *pColon = std::strchr(psz, ':');
    return pColon ? pColon + 1 : psz;
}

std::string PrefixOf(const char *psz)
{
    const char *pColon = std::strchr(psz, ':');
    return pColon ? std::string(psz, size_t(pColon - psz)) : std::string();
}

bool bIsParking(pugi::xml_node node) { return node.type() == pugi::node_element && std::strcmp(node.name(), kParkName) == 0; }

/* Whether an attribute's name declares the prefix of nPrefix characters at pszPrefix: "xmlns"
 * for the empty prefix, "xmlns:" and the prefix otherwise. */
bool bDeclares(const char *pszAttribute, const char *pszPrefix, size_t nPrefix)
{
    if (pszAttribute[0] != 'x' || std::strncmp(pszAttribute, "xmlns", 5) != 0)
        return false;
    if (nPrefix == 0)
        return pszAttribute[5] == 0;
    return pszAttribute[5] == ':' && std::strncmp(pszAttribute + 6, pszPrefix, nPrefix) == 0 &&
           pszAttribute[6 + nPrefix] == 0;
}

/* The declaration of a prefix (nPrefix characters at pszPrefix; none = the default namespace)
 * seen from a node: the value of the nearest xmlns attribute on it or above it, or null.  The
 * attributes are compared in place: every prefixed element of a feed asks this while loading. */
const char *pszDeclared(pugi::xml_node node, const char *pszPrefix, size_t nPrefix)
{
    for (pugi::xml_node n = node; n && n.type() == pugi::node_element; n = n.parent())
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
            if (bDeclares(a.name(), pszPrefix, nPrefix))
                return a.value();
    return nullptr;
}

const char *pszDeclared(pugi::xml_node node, const std::string &prefix)
{
    return pszDeclared(node, prefix.data(), prefix.size());
}

/* ---- Objects ---------------------------------------------------------------------------- */

class CXCounted {
protected:
    CXCounted() { ++g_nLive; }
    ~CXCounted() { --g_nLive; }
    std::atomic<LONG> m_nRefs{1};
};

class CXVmXmlDocument;
IXXmlNode *NewNode(CXVmXmlDocument *pDoc, pugi::xml_node node);

/* A namespace object answers its prefix alone, so one object serves every element and
 * attribute of a document that asks for the same prefix (see CXVmXmlDocument::pNamespace). */
class CXVmXmlNamespace final : public IXXmlNamespace, CXCounted {
public:
    CXVmXmlNamespace(const char *pszPrefix, size_t nPrefix) : m_prefix(pszPrefix, nPrefix) {}
    void Slot0() override {}
    LONG AddRef() override { return ++m_nRefs; }
    LONG Release() override
    {
        const LONG n = --m_nRefs;
        if (n == 0)
            delete this;
        return n;
    }
    const char *GetPrefix() override { return m_prefix.c_str(); }
    bool bIs(const char *pszPrefix, size_t nPrefix) const
    {
        return m_prefix.size() == nPrefix && std::memcmp(m_prefix.data(), pszPrefix, nPrefix) == 0;
    }

private:
    std::string m_prefix;
};

/* The memory of a document's node and attribute handles: slots carved from blocks of the
 * document's own, a released slot kept for the next handle.  A feed's load makes a handle for
 * every node it reads; taken from here they cost no heap call each, and the document gives the
 * blocks back whole when it goes, which cannot happen while a handle lives (each holds a
 * reference on it).  The slots kept are at most as many as the handles that lived at once; a
 * kept slot is poisoned for the address sanitizer up to its link (which lies past every
 * object), so a handle used after its release is still reported.  Handles may be released on
 * any thread, hence the lock.
 *
 * Blocks given back are kept for the next document (up to kKeptBlocks, poisoned while kept):
 * freeing a feed's hundred-odd blocks into the heap made it merge its free blocks each time. */
class CXHandleBlocks {
public:
    static constexpr size_t kSlotBytes = 64;
    /* The part of a slot an object may use; the link of a kept slot follows it. */
    static constexpr size_t kObjectBytes = kSlotBytes - sizeof(void *);

    CXHandleBlocks() = default;
    CXHandleBlocks(const CXHandleBlocks &) = delete;
    CXHandleBlocks &operator=(const CXHandleBlocks &) = delete;
    ~CXHandleBlocks()
    {
        while (m_pBlocks) {
            STBlock *pNext = m_pBlocks->pNext;
            GiveBlock(m_pBlocks);
            m_pBlocks = pNext;
        }
    }

    /* A slot of kObjectBytes, or null when no memory is left; *pbFirst tells whether it is
     * the only one in use. */
    void *pTake(bool *pbFirst)
    {
        std::lock_guard<CXVmLogLock> lock(m_lock);
        void *p = pCarve();
        *pbFirst = p && m_nInUse++ == 0;
        return p;
    }

    /* Keeps a slot pTake gave (its object already destroyed) for the next handle; true when
     * no slot is left in use. */
    bool bGive(void *pv)
    {
        auto *p = static_cast<unsigned char *>(pv);
        std::lock_guard<CXVmLogLock> lock(m_lock);
        KP_HANDLE_POISON(p, kObjectBytes);
        std::memcpy(p + kObjectBytes, &m_pFree, sizeof(m_pFree));
        m_pFree = p;
        return --m_nInUse == 0;
    }

private:
    static constexpr size_t kSlotsPerBlock = 512;
    static constexpr size_t kKeptBlocks = 128;
    struct STBlock {
        STBlock *pNext;
        size_t nUsed;
        alignas(16) unsigned char ab[kSlotsPerBlock * kSlotBytes];
    };

    /* The blocks documents gave back, shared by every document of the process, given back to
     * the heap when the machine is unloaded (Kept's storage stays: it has nothing to undo). */
    struct STKept {
        CXVmLogLock lock;
        STBlock *pFirst;
        size_t nCount;
        bool bClosed;
    };
    static STKept &Kept()
    {
        static STKept s_kept{};
        return s_kept;
    }

public:
    /* Frees the kept blocks; later ones go straight back to the heap. */
    static void CloseKept()
    {
        STKept &kept = Kept();
        std::lock_guard<CXVmLogLock> lock(kept.lock);
        kept.bClosed = true;
        while (STBlock *pBlock = kept.pFirst) {
            kept.pFirst = pBlock->pNext;
            KP_HANDLE_UNPOISON(pBlock->ab, sizeof(pBlock->ab));
            std::free(pBlock);
        }
        kept.nCount = 0;
    }

private:
    void *pCarve()
    {
        if (unsigned char *p = m_pFree) {
            std::memcpy(&m_pFree, p + kObjectBytes, sizeof(m_pFree));
            KP_HANDLE_UNPOISON(p, kObjectBytes);
            return p;
        }
        if (!m_pBlocks || m_pBlocks->nUsed == kSlotsPerBlock) {
            STBlock *pBlock = pTakeBlock();
            if (!pBlock)
                return nullptr;
            pBlock->pNext = m_pBlocks;
            pBlock->nUsed = 0;
            m_pBlocks = pBlock;
        }
        return m_pBlocks->ab + m_pBlocks->nUsed++ * kSlotBytes;
    }

    static STBlock *pTakeBlock()
    {
        STKept &kept = Kept();
        {
            std::lock_guard<CXVmLogLock> lock(kept.lock);
            if (STBlock *pBlock = kept.pFirst) {
                kept.pFirst = pBlock->pNext;
                --kept.nCount;
                KP_HANDLE_UNPOISON(pBlock->ab, sizeof(pBlock->ab));
                return pBlock;
            }
        }
        return static_cast<STBlock *>(std::malloc(sizeof(STBlock)));
    }

    static void GiveBlock(STBlock *pBlock)
    {
        STKept &kept = Kept();
        {
            std::lock_guard<CXVmLogLock> lock(kept.lock);
            if (!kept.bClosed && kept.nCount < kKeptBlocks) {
                KP_HANDLE_POISON(pBlock->ab, sizeof(pBlock->ab));
                pBlock->pNext = kept.pFirst;
                kept.pFirst = pBlock;
                ++kept.nCount;
                return;
            }
        }
        KP_HANDLE_UNPOISON(pBlock->ab, sizeof(pBlock->ab));
        std::free(pBlock);
    }

    CXVmLogLock m_lock;
    STBlock *m_pBlocks = nullptr;
    unsigned char *m_pFree = nullptr;
    size_t m_nInUse = 0;
};

/* Gives the kept handle blocks back when the machine is unloaded or the process ends. */
struct STHandleBlocksClose {
    ~STHandleBlocksClose() { CXHandleBlocks::CloseKept(); }
} g_handleBlocksClose;

/* Whether an attribute's name starts like a namespace declaration's ("xmlns", "xmlns:..."). */
bool bDeclarationLike(const char *pszAttribute)
{
    return pszAttribute[0] == 'x' && std::strncmp(pszAttribute, "xmlns", 5) == 0;
}

/* How often "xmlns" occurs in cb bytes (no occurrence can overlap another). */
size_t nDeclarationLike(const char *p, size_t cb) { return kpxml16::nXmlnsCount(p, cb); }

class CXVmXmlDocument final : public IXXmlDocument, CXCounted {
public:
    void Slot0() override {}
    LONG AddRef() override { return ++m_nRefs; }
    LONG Release() override
    {
        const LONG n = --m_nRefs;
        if (n == 0)
            delete this;
        return n;
    }

    IXXmlNode *GetNode(int nIndex) override
    {
        int n = 0;
        for (pugi::xml_node child : m_doc.children()) {
            if (bIsParking(child))
                continue;
            if (n++ == nIndex)
                return NewNode(this, child);
        }
        return nullptr;
    }
    void Slot4() override {}
    void Slot5() override {}

    int CreateRoot(const char *pszName, IXXmlNode **ppNode) override
    {
        if (ppNode)
            *ppNode = nullptr;
        int nAnswer = 0;
        if (bUsableName(pszName)) {
            ParkContent();
            pugi::xml_node root = m_doc.append_child(pszName);
            if (root) {
                nAnswer = 1;
                if (ppNode)
                    *ppNode = NewNode(this, root);
            }
        }
        Log(VMXML_DOCUMENT, 6, nAnswer, 0, pszName);
        return nAnswer;
    }

    int SetEncoding(const char *pszEncoding) override
    {
        const bool bKnown = pszEncoding && (std::strcmp(pszEncoding, "UTF-8") == 0 || std::strcmp(pszEncoding, "utf-8") == 0);
        Log(VMXML_DOCUMENT, 7, bKnown, 0, pszEncoding);
        return bKnown ? 1 : 0;
    }
    void Slot8() override {}

    int Save(IXXmlTextSink *pSink, int nFormat, void *) override
    {
        std::string text;
        const int nAnswer = nSave(pSink, nFormat, &text);
        Log(VMXML_DOCUMENT, 9, nAnswer, nFormat, nullptr, text.c_str());
        return nAnswer;
    }
    void Slot10() override {}
    void Slot11() override {}

    int ImportNode(IXXmlNode *pNode, int) override;

    /* Moves a node out of sight, into a parking element of its own. */
    bool Park(pugi::xml_node node)
    {
        Changed();
        pugi::xml_node box = m_doc.prepend_child(kParkName);
        return box && box.append_move(node);
    }
    pugi::xml_document &Doc() { return m_doc; }
    /* Bumped by every change of the tree's shape: walks by index may resume only while it
     * stays the same.  A change may also move declarations into or out of an element's scope. */
    unsigned long Version() const { return m_nVersion; }
    void Changed()
    {
        ++m_nVersion;
        DeclarationsChanged();
    }
    /* An xmlns attribute was set somewhere. */
    void DeclarationsChanged() { m_nScope.store(kScopeNested, std::memory_order_relaxed); }

    /* How often "xmlns" occurs in the text about to be parsed (see nSurveyScope). */
    void NoteDeclarationsInText(size_t n) { m_nDeclarationsInText = n; }

    /* Where a handle's memory comes from and goes back to (CXHandleBlocks).  The handles
     * together hold one reference on the document, taken with the first and given back with
     * the last: a count under the blocks' lock instead of two atomic steps per handle.  The
     * caller of pTakeHandle holds a reference (its own or its handle's). */
    void *pTakeHandle()
    {
        bool bFirst = false;
        void *p = m_handles.pTake(&bFirst);
        if (bFirst)
            AddRef();
        return p;
    }
    /* May release the document's last reference: nothing of it is touched after. */
    void GiveHandle(void *p)
    {
        if (m_handles.bGive(p))
            Release();
    }

    /* Keeps a text made for an element (its joined text, CXVmXmlNode::GetValue) while the
     * document lives and answers it; the text kept for that element before is replaced, so an
     * element asked again and again holds one text, not one per question.  Null when there is
     * no memory for it. */
    const char *pszKeepText(pugi::xml_node element, std::string &&text)
    {
        std::lock_guard<CXVmLogLock> lock(m_cacheLock);
        try {
            std::string &kept = m_joinedTexts[element.internal_object()];
            if (kept != text)
                kept = std::move(text);
            return kept.c_str();
        } catch (const std::bad_alloc &) {
            return nullptr;
        }
    }

    /* The namespace object of a prefix (nPrefix characters at pszPrefix) seen from an element
     * of this document, with a reference for the caller; null when no declaration of it is in
     * scope, or for the empty prefix, when the nearest declares the empty name. */
    IXXmlNamespace *pNamespaceInScope(pugi::xml_node node, const char *pszPrefix, size_t nPrefix)
    {
        if (!bTopOnly()) {
            const char *pszUri = pszDeclared(node, pszPrefix, nPrefix);
            if (!pszUri || (nPrefix == 0 && !*pszUri))
                return nullptr;
            return pNamespace(pszPrefix, nPrefix);
        }
        for (const STDeclaration &d : m_topDeclarations) {
            if (d.nPrefix != nPrefix || std::memcmp(d.pszPrefix, pszPrefix, nPrefix) != 0)
                continue;
            if (nPrefix == 0 && !*d.pszValue)
                return nullptr;
            if (!d.pNamespace)
                return pNamespace(pszPrefix, nPrefix);
            d.pNamespace->AddRef();
            return d.pNamespace;
        }
        return nullptr;
    }

    /* The document's namespace object for a prefix, with a reference for the caller: the first
     * kSharedNamespaces prefixes asked for share one object each, later ones (only a document
     * made to hold many would ask for more) get one of their own. */
    IXXmlNamespace *pNamespace(const char *pszPrefix, size_t nPrefix)
    {
        std::lock_guard<CXVmLogLock> lock(m_cacheLock);
        CXVmXmlNamespace *p = pSharedLocked(pszPrefix, nPrefix);
        if (p) {
            p->AddRef();
            return p;
        }
        return new (std::nothrow) CXVmXmlNamespace(pszPrefix, nPrefix);
    }

private:
    static constexpr size_t kSharedNamespaces = 32;
    /* What is known of the document's declarations: nothing yet; all of them on its one
     * top-level element (a parsed feed's root), so that the root's alone answer for every
     * element; or anywhere, so that each question walks up from its element. */
    enum : int { kScopeUnknown, kScopeTopOnly, kScopeNested };
    struct STDeclaration {
        const char *pszPrefix; /* in the attribute's name, nPrefix characters */
        size_t nPrefix;
        const char *pszValue;
        CXVmXmlNamespace *pNamespace; /* the shared one, made with the survey; or null */
    };

    /* The shared object of a prefix, made when missing and there is room (none then: null);
     * the caller holds m_cacheLock and takes no reference of its own. */
    CXVmXmlNamespace *pSharedLocked(const char *pszPrefix, size_t nPrefix)
    {
        for (CXVmXmlNamespace *p : m_namespaces)
            if (p->bIs(pszPrefix, nPrefix))
                return p;
        if (m_namespaces.size() >= kSharedNamespaces)
            return nullptr;
        auto *pNew = new (std::nothrow) CXVmXmlNamespace(pszPrefix, nPrefix);
        if (!pNew)
            return nullptr;
        try {
            m_namespaces.push_back(pNew);
        } catch (const std::bad_alloc &) {
            pNew->Release();
            return nullptr;
        }
        return pNew;
    }

    ~CXVmXmlDocument()
    {
        for (CXVmXmlNamespace *p : m_namespaces)
            p->Release();
    }

    /* The first question after the parse looks once over the whole tree; any change after
     * that makes every question walk up again (never a second look: edits and questions may
     * alternate). */
    bool bTopOnly()
    {
        const int nScope = m_nScope.load(std::memory_order_acquire);
        if (nScope != kScopeUnknown)
            return nScope == kScopeTopOnly;
        std::lock_guard<CXVmLogLock> lock(m_cacheLock);
        int nExpected = kScopeUnknown;
        if (m_nScope.load(std::memory_order_relaxed) == kScopeUnknown)
            m_nScope.compare_exchange_strong(nExpected, nSurveyScope(), std::memory_order_acq_rel);
        return m_nScope.load(std::memory_order_acquire) == kScopeTopOnly;
    }

    /* kScopeTopOnly when one top-level element holds every xmlns attribute (its declarations
     * then noted in m_topDeclarations, in their order), else kScopeNested. */
    int nSurveyScope()
    {
        pugi::xml_node top;
        for (pugi::xml_node child : m_doc.children()) {
            if (child.type() != pugi::node_element)
                continue;
            if (top)
                return kScopeNested;
            top = child;
        }
        if (!top)
            return kScopeNested;
        std::vector<STDeclaration> declarations;
        size_t nInTopNames = 0;
        try {
            for (pugi::xml_attribute a : top.attributes()) {
                const char *pszName = a.name();
                nInTopNames += nDeclarationLike(pszName, std::strlen(pszName));
                if (bDeclarationLike(pszName) && (pszName[5] == 0 || pszName[5] == ':')) {
                    const char *pszPrefix = pszName[5] ? pszName + 6 : pszName + 5;
                    declarations.push_back({pszPrefix, std::strlen(pszPrefix), a.value(), nullptr});
                }
            }
        } catch (const std::bad_alloc &) {
            return kScopeNested;
        }
        /* Every attribute name of a parsed document stands in its text as written: when the
         * top element's names hold every "xmlns" of the text, no other element declares
         * anything, and the tree need not be walked. */
        if (m_nDeclarationsInText == nInTopNames)
            return nTopOnly(&declarations);
        /* Depth first without recursion below the top element. */
        for (pugi::xml_node n = top.first_child(); n && n != top;) {
            if (n.type() == pugi::node_element)
                for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
                    if (bDeclarationLike(a.name()))
                        return kScopeNested;
            if (pugi::xml_node down = n.first_child()) {
                n = down;
                continue;
            }
            while (n != top && !n.next_sibling())
                n = n.parent();
            if (n != top)
                n = n.next_sibling();
        }
        return nTopOnly(&declarations);
    }

    /* Keeps the top element's declarations, each with its shared namespace object made now
     * (nothing is made later on the way of a question but past the shared ones' room). */
    int nTopOnly(std::vector<STDeclaration> *pDeclarations)
    {
        for (STDeclaration &d : *pDeclarations)
            d.pNamespace = pSharedLocked(d.pszPrefix, d.nPrefix);
        m_topDeclarations.swap(*pDeclarations);
        return kScopeTopOnly;
    }

    pugi::xml_node Root()
    {
        for (pugi::xml_node child : m_doc.children())
            if (child.type() == pugi::node_element && !bIsParking(child))
                return child;
        return pugi::xml_node();
    }

    void ParkContent()
    {
        Changed();
        std::vector<pugi::xml_node> visible;
        for (pugi::xml_node child : m_doc.children())
            if (!bIsParking(child))
                visible.push_back(child);
        for (pugi::xml_node child : visible)
            if (child.type() == pugi::node_element)
                Park(child);
            else
                m_doc.remove_child(child); /* never handed out: only elements are top-level nodes here */
    }

    int nSave(IXXmlTextSink *pSink, int nFormat, std::string *pText)
    {
        if (!pSink || nFormat != XML_SAVE_RAW)
            return 0;
        pugi::xml_node root = Root();
        if (root) {
            struct StringWriter : pugi::xml_writer {
                std::string text;
                void write(const void *data, size_t size) override
                {
                    text.append(static_cast<const char *>(data), size);
                }
            } writer;
            root.print(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
            *pText = WellFormedOutput(writer.text);
        }
        if (pSink->Begin() != 1)
            return 0;
        if (pText->size() > 0x7FFFFF00u)
            return 0;
        return pSink->Write(pText->data(), DWORD(pText->size())) == 1 ? 1 : 0;
    }

    pugi::xml_document m_doc;
    unsigned long m_nVersion = 0;
    CXHandleBlocks m_handles;
    CXVmLogLock m_cacheLock;
    std::atomic<int> m_nScope{kScopeUnknown};
    size_t m_nDeclarationsInText = SIZE_MAX; /* not parsed: unknown */
    std::vector<STDeclaration> m_topDeclarations;
    std::vector<CXVmXmlNamespace *> m_namespaces;
    /* Nodes live as long as the document (removed ones are parked), so their addresses are keys. */
    std::unordered_map<const void *, std::string> m_joinedTexts;
};

class CXVmXmlAttribute final : public IXXmlAttribute, CXCounted {
public:
    /* The document's reference comes with the slot (CXVmXmlDocument::pTakeHandle). */
    CXVmXmlAttribute(CXVmXmlDocument *pDoc, pugi::xml_node owner, pugi::xml_attribute attribute)
        : m_pDoc(pDoc), m_owner(owner), m_attribute(attribute)
    {
    }
    void Slot0() override {}
    LONG AddRef() override { return ++m_nRefs; }
    LONG Release() override
    {
        const LONG n = --m_nRefs;
        if (n == 0)
            Destroy();
        return n;
    }
    const char *GetLocalName() override { return pszAfterColon(m_attribute.name()); }
    const char *GetQualifiedName() override { return m_attribute.name(); }
    const char *GetValue() override { return m_attribute.value(); }
    void Slot6() override {}
    void Slot7() override {}
    void Slot8() override {}
    IXXmlNamespace *GetNamespace() override
    {
        const char *pszName = m_attribute.name();
        const char *pColon = std::strchr(pszName, ':');
        const size_t nPrefix = pColon ? size_t(pColon - pszName) : 0;
        if (nPrefix == 0)
            return nullptr;
        const bool bBuiltIn = (nPrefix == 5 && std::strncmp(pszName, "xmlns", 5) == 0) ||
                              (nPrefix == 3 && std::strncmp(pszName, "xml", 3) == 0);
        return bBuiltIn ? m_pDoc->pNamespace(pszName, nPrefix) : m_pDoc->pNamespaceInScope(m_owner, pszName, nPrefix);
    }

private:
    ~CXVmXmlAttribute() = default;

    /* The slot goes back to the document, and with the last one the handles' reference on
     * it, which may take the slots' blocks away. */
    void Destroy()
    {
        CXVmXmlDocument *pDoc = m_pDoc;
        this->~CXVmXmlAttribute();
        pDoc->GiveHandle(this);
    }

    CXVmXmlDocument *m_pDoc;
    pugi::xml_node m_owner;
    pugi::xml_attribute m_attribute;
};

IXXmlAttribute *NewAttribute(CXVmXmlDocument *pDoc, pugi::xml_node owner, pugi::xml_attribute attribute)
{
    void *p = pDoc->pTakeHandle();
    return p ? new (p) CXVmXmlAttribute(pDoc, owner, attribute) : nullptr;
}

class CXVmXmlNode final : public IXXmlNode, CXCounted {
public:
    /* The document's reference comes with the slot (CXVmXmlDocument::pTakeHandle). */
    CXVmXmlNode(CXVmXmlDocument *pDoc, pugi::xml_node node) : m_pDoc(pDoc), m_node(node) {}

    pugi::xml_node Node() const { return m_node; }

    void Slot0() override {}
    LONG AddRef() override { return ++m_nRefs; }
    LONG Release() override
    {
        const LONG n = --m_nRefs;
        if (n == 0)
            Destroy();
        return n;
    }
    int GetType() override
    {
        switch (m_node.type()) {
        case pugi::node_element:
            return XMLNODE_ELEMENT;
        case pugi::node_pcdata:
            return XMLNODE_TEXT;
        case pugi::node_cdata:
            return XMLNODE_CDATA;
        case pugi::node_pi:
            return XMLNODE_PI;
        case pugi::node_comment:
            return XMLNODE_COMMENT;
        case pugi::node_document:
            return XMLNODE_DOCUMENT;
        case pugi::node_doctype:
            return XMLNODE_DOCTYPE;
        case pugi::node_declaration:
            return XMLNODE_DECLARATION;
        default:
            return 0;
        }
    }
    const char *GetLocalName() override { return bElement() ? pszAfterColon(m_node.name()) : ""; }
    const char *GetQualifiedName() override { return bElement() ? m_node.name() : ""; }
    void Slot6() override {}
    /* An element's text is the text and CDATA children before its first child element, joined
     * (what Python's xml.etree calls its text): a comment or a processing instruction between
     * two pieces cannot cut a value short.  One piece, the usual case, is answered in place. */
    const char *GetValue() override
    {
        if (!bElement())
            return m_node.value();
        pugi::xml_node first, second;
        for (pugi::xml_node n = m_node.first_child(); n && n.type() != pugi::node_element; n = n.next_sibling()) {
            if (!bTextNode(n))
                continue;
            if (first) {
                second = n;
                break;
            }
            first = n;
        }
        if (!first)
            return "";
        if (!second)
            return first.value();
        try {
            std::string joined;
            for (pugi::xml_node n = first; n && n.type() != pugi::node_element; n = n.next_sibling())
                if (bTextNode(n))
                    joined += n.value();
            if (const char *psz = m_pDoc->pszKeepText(m_node, std::move(joined)))
                return psz;
        } catch (const std::bad_alloc &) {
        }
        return first.value();
    }
    const char *GetAttribute(const char *pszName) override
    {
        if (!bElement() || !pszName)
            return nullptr;
        pugi::xml_attribute a = m_node.attribute(pszName);
        return a ? a.value() : nullptr;
    }
    IXXmlNode *GetChild(int nIndex) override
    {
        if (nIndex < 0)
            return nullptr;
        /* Callers walk children by rising index: the walk resumes where the last call ended
         * while the tree keeps its shape, so a walk over n children costs n steps, not n^2/2. */
        pugi::xml_node child;
        int n = 0;
        if (m_lastChild && m_nLastVersion == m_pDoc->Version() && nIndex >= m_nLastIndex) {
            child = m_lastChild;
            n = m_nLastIndex;
        } else {
            child = m_node.first_child();
        }
        for (; child && n < nIndex; ++n)
            child = child.next_sibling();
        if (!child)
            return nullptr;
        m_lastChild = child;
        m_nLastIndex = nIndex;
        m_nLastVersion = m_pDoc->Version();
        return NewNode(m_pDoc, child);
    }
    IXXmlAttribute *GetAttributeObject(int nIndex) override
    {
        if (nIndex < 0 || !bElement())
            return nullptr;
        /* Plain steps: the range form costs several calls into the library per attribute, and
         * a load asks for every attribute of every element. */
        pugi::xml_attribute a = m_node.first_attribute();
        for (int n = 0; a && n < nIndex; ++n)
            a = a.next_attribute();
        return a ? NewAttribute(m_pDoc, m_node, a) : nullptr;
    }
    void Slot11() override {}
    int SetAttribute(const char *pszName, const char *pszText) override
    {
        const std::string text = pszText ? WellFormed(pszText, std::strlen(pszText)) : std::string();
        const int nAnswer = nSetAttribute(pszName, text);
        Log(VMXML_NODE, 12, nAnswer, 0, pszName, text.c_str());
        return nAnswer;
    }
    void Slot13() override {}
    void Slot14() override {}
    IXXmlNode *FindChildElement(const char *pszLocalName, int) override
    {
        if (!bElement() || !pszLocalName)
            return nullptr;
        for (pugi::xml_node child : m_node.children())
            if (child.type() == pugi::node_element && std::strcmp(pszAfterColon(child.name()), pszLocalName) == 0)
                return NewNode(m_pDoc, child);
        return nullptr;
    }
    void Slot16() override {}
    void Slot17() override {}
    void Slot18() override {}
    IXXmlNamespace *GetNamespace() override
    {
        if (!bElement())
            return nullptr;
        const char *pszName = m_node.name();
        const char *pColon = std::strchr(pszName, ':');
        const size_t nPrefix = pColon ? size_t(pColon - pszName) : 0;
        if (nPrefix == 3 && std::strncmp(pszName, "xml", 3) == 0)
            return m_pDoc->pNamespace(pszName, nPrefix);
        /* xmlns="" takes an element out of the default namespace. */
        return m_pDoc->pNamespaceInScope(m_node, pszName, nPrefix);
    }
    void Slot20() override {}
    void Slot21() override {}
    int SetText(const void *pvHandle) override
    {
        const std::string text = Utf8FromHandle(pvHandle);
        const int nAnswer = nSetText(text);
        Log(VMXML_NODE, 22, nAnswer, 0, m_node.name(), text.c_str());
        return nAnswer;
    }
    void Slot23() override {}
    void Slot24() override {}
    void Slot25() override {}
    void Slot26() override {}
    void Slot27() override {}
    void Slot28() override {}
    void Slot29() override {}
    void Slot30() override {}
    void Slot31() override {}
    void Slot32() override {}
    int CreateChildElement(const char *pszName, IXXmlNode **ppNode) override
    {
        if (ppNode)
            *ppNode = nullptr;
        int nAnswer = 0;
        if (bElement() && bUsableName(pszName) && ppNode) {
            m_pDoc->Changed();
            pugi::xml_node child = m_node.append_child(pszName);
            if (child) {
                *ppNode = NewNode(m_pDoc, child);
                nAnswer = *ppNode ? 1 : 0;
            }
        }
        Log(VMXML_NODE, 33, nAnswer, 0, pszName);
        return nAnswer;
    }
    void Slot34() override {}
    void Slot35() override {}
    int MoveToNextElement(int, int) override
    {
        m_lastChild = pugi::xml_node();
        for (pugi::xml_node next = m_node.next_sibling(); next; next = next.next_sibling()) {
            if (next.type() != pugi::node_element || bIsParking(next))
                continue;
            m_node = next;
            Log(VMXML_NODE, 36, 1, 0, m_node.name());
            return 1;
        }
        Log(VMXML_NODE, 36, 0, 0, m_node.name());
        return 0;
    }
    int Detach() override
    {
        pugi::xml_node parent = m_node.parent();
        int nAnswer = 0;
        if (parent && !bIsParking(parent) && m_node.type() != pugi::node_document)
            nAnswer = m_pDoc->Park(m_node) ? 1 : 0;
        Log(VMXML_NODE, 37, nAnswer, 0, m_node.name());
        return nAnswer;
    }
    void Slot38() override {}
    int SetAttributeText(const char *pszName, const void *pvHandle) override
    {
        const std::string text = Utf8FromHandle(pvHandle);
        const int nAnswer = nSetAttribute(pszName, text);
        Log(VMXML_NODE, 39, nAnswer, 0, pszName, text.c_str());
        return nAnswer;
    }

private:
    ~CXVmXmlNode() = default;

    /* As CXVmXmlAttribute::Destroy. */
    void Destroy()
    {
        CXVmXmlDocument *pDoc = m_pDoc;
        this->~CXVmXmlNode();
        pDoc->GiveHandle(this);
    }

    bool bElement() const { return m_node.type() == pugi::node_element; }
    static bool bTextNode(pugi::xml_node n) { return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata; }

    int nSetAttribute(const char *pszName, const std::string &text)
    {
        if (!bElement() || !bUsableName(pszName))
            return 0;
        if (bDeclarationLike(pszName))
            m_pDoc->DeclarationsChanged();
        pugi::xml_attribute a = m_node.attribute(pszName);
        if (!a)
            a = m_node.append_attribute(pszName);
        return a && a.set_value(text.c_str()) ? 1 : 0;
    }

    int nSetText(const std::string &text)
    {
        if (m_node.type() == pugi::node_pcdata || m_node.type() == pugi::node_cdata)
            return m_node.set_value(text.c_str()) ? 1 : 0;
        if (!bElement())
            return 0;
        m_pDoc->Changed();
        /* The old content may be held by others: it moves out of sight rather than away. */
        std::vector<pugi::xml_node> children;
        for (pugi::xml_node child : m_node.children())
            children.push_back(child);
        if (!children.empty()) {
            pugi::xml_node box = m_pDoc->Doc().prepend_child(kParkName);
            if (!box)
                return 0;
            for (pugi::xml_node child : children)
                box.append_move(child);
        }
        if (text.empty())
            return 1;
        pugi::xml_node pcdata = m_node.append_child(pugi::node_pcdata);
        return pcdata && pcdata.set_value(text.c_str()) ? 1 : 0;
    }

    CXVmXmlDocument *m_pDoc;
    pugi::xml_node m_node;
    pugi::xml_node m_lastChild;
    int m_nLastIndex = 0;
    unsigned long m_nLastVersion = 0;
};

static_assert(sizeof(CXVmXmlNode) <= CXHandleBlocks::kObjectBytes && alignof(CXVmXmlNode) <= 16,
              "a node handle fits a slot of its document");
static_assert(sizeof(CXVmXmlAttribute) <= CXHandleBlocks::kObjectBytes && alignof(CXVmXmlAttribute) <= 16,
              "an attribute handle fits a slot of its document");

IXXmlNode *NewNode(CXVmXmlDocument *pDoc, pugi::xml_node node)
{
    void *p = node ? pDoc->pTakeHandle() : nullptr;
    return p ? new (p) CXVmXmlNode(pDoc, node) : nullptr;
}

/* Every prefix the subtree's element and attribute names use ("" for an element without one). */
std::vector<std::string> PrefixesUsed(pugi::xml_node top)
{
    std::vector<std::string> prefixes;
    auto note = [&](const std::string &prefix) {
        for (const std::string &p : prefixes)
            if (p == prefix)
                return;
        prefixes.push_back(prefix);
    };
    for (pugi::xml_node n = top; n;) {
        if (n.type() == pugi::node_element) {
            note(PrefixOf(n.name()));
            for (pugi::xml_attribute a : n.attributes()) {
                const std::string prefix = PrefixOf(a.name());
                if (!prefix.empty() && prefix != "xmlns")
                    note(prefix);
            }
        }
        /* Depth first without recursion: down, else along, else up until a sibling. */
        if (n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (n && n != top && !n.next_sibling())
            n = n.parent();
        if (!n || n == top)
            break;
        n = n.next_sibling();
    }
    return prefixes;
}

int CXVmXmlDocument::ImportNode(IXXmlNode *pNode, int)
{
    auto *pSource = dynamic_cast<CXVmXmlNode *>(pNode);
    int nAnswer = 0;
    if (pSource && pSource->Node().type() == pugi::node_element) {
        const pugi::xml_node source = pSource->Node();
        ParkContent();
        pugi::xml_node copy = m_doc.append_copy(source);
        if (copy) {
            nAnswer = 1;
            for (const std::string &prefix : PrefixesUsed(copy)) {
                if (prefix == "xml")
                    continue;
                const std::string attribute = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
                if (copy.attribute(attribute.c_str()))
                    continue;
                const char *pszUri = pszDeclared(source.parent(), prefix);
                if (pszUri && !copy.append_attribute(attribute.c_str()).set_value(pszUri))
                    nAnswer = 0;
            }
        }
    }
    Log(VMXML_DOCUMENT, 12, nAnswer, 0, pSource ? pSource->Node().name() : nullptr);
    return nAnswer;
}

/* pugixml keeps an "&" that starts no reference as text, and several top-level elements as a
 * forest; both make a text that is not XML, which the parse refuses. */
size_t nTopLevelElements(const pugi::xml_document &doc)
{
    size_t n = 0;
    for (pugi::xml_node child : doc.children())
        n += child.type() == pugi::node_element ? 1 : 0;
    return n;
}

class CXVmXmlManager final : public IXXmlManager, CXCounted {
public:
    void Slot0() override {}
    LONG AddRef() override { return ++m_nRefs; }
    LONG Release() override
    {
        const LONG n = --m_nRefs;
        if (n == 0)
            delete this;
        return n;
    }
    void Slot3() override {}
    void Slot4() override {}
    void Slot5() override {}
    void Shutdown() override
    {
        Log(VMXML_MANAGER, 6, 0);
        Release();
    }
    void Slot7() override {}
    IXXmlDocument *Parse(IXXmlInput *pInput, int, void *, int, void *) override
    {
        STInputBytes bytes;
        IXXmlDocument *pDoc = bReadAll(pInput, &bytes) ? pParse(bytes) : nullptr;
        Log(VMXML_MANAGER, 8, reinterpret_cast<INT_PTR>(pDoc), INT_PTR(bytes.cb));
        return pDoc;
    }
    void Slot9() override {}
    void Slot10() override {}
    void Slot11() override {}
    IXXmlDocument *NewDocument() override
    {
        IXXmlDocument *pDoc = new (std::nothrow) CXVmXmlDocument();
        Log(VMXML_MANAGER, 12, reinterpret_cast<INT_PTR>(pDoc));
        return pDoc;
    }

private:
    /* The input's bytes: a plain block (nothing is cleared before the read fills it). */
    struct STInputBytes {
        STInputBytes() = default;
        STInputBytes(const STInputBytes &) = delete;
        STInputBytes &operator=(const STInputBytes &) = delete;
        ~STInputBytes() { std::free(p); }
        bool bGrow(size_t cbNew)
        {
            void *pNew = std::realloc(p, cbNew);
            if (!pNew)
                return false;
            p = static_cast<char *>(pNew);
            cbCapacity = cbNew;
            return true;
        }
        char *p = nullptr;
        size_t cb = 0;
        size_t cbCapacity = 0;
    };

    /* Reads straight into the block: the announced size at once, then on until the input's
     * end, growing by doubling; more than kMaxInputBytes is refused. */
    static bool bReadAll(IXXmlInput *pInput, STInputBytes *pBytes)
    {
        if (!pInput)
            return false;
        const INT64 nSize = pInput->GetSize();
        if (nSize > kMaxInputBytes)
            return false;
        constexpr size_t kChunk = 65536;
        constexpr size_t kMaxCapacity = size_t(kMaxInputBytes) + kChunk;
        if (!pBytes->bGrow(nSize > 0 ? size_t(nSize) : kChunk))
            return false;
        for (;;) {
            if (pBytes->cb == pBytes->cbCapacity) {
                /* A full block mostly holds the whole input, its size announced: a small read
                 * tells the end before the block doubles (a copy of the whole text). */
                char abProbe[256];
                DWORD cbProbe = 0;
                if (!pInput->Read(abProbe, sizeof(abProbe), &cbProbe))
                    return false;
                if (cbProbe == 0)
                    break;
                if (cbProbe > sizeof(abProbe) || INT64(pBytes->cb + cbProbe) > kMaxInputBytes ||
                    !pBytes->bGrow(std::min(std::max(pBytes->cbCapacity * 2, pBytes->cb + cbProbe), kMaxCapacity)))
                    return false;
                std::memcpy(pBytes->p + pBytes->cb, abProbe, cbProbe);
                pBytes->cb += cbProbe;
                continue;
            }
            const size_t cbRoom = std::min(pBytes->cbCapacity - pBytes->cb, size_t(0x7FFFFFFF));
            DWORD cbRead = 0;
            if (!pInput->Read(pBytes->p + pBytes->cb, DWORD(cbRoom), &cbRead))
                return false;
            if (cbRead == 0)
                break;
            if (cbRead > cbRoom || INT64(pBytes->cb + cbRead) > kMaxInputBytes)
                return false;
            pBytes->cb += cbRead;
        }
        return pBytes->cb % 2 == 0;
    }

    static IXXmlDocument *pParse(const STInputBytes &bytes)
    {
        auto *pDoc = new (std::nothrow) CXVmXmlDocument();
        if (!pDoc)
            return nullptr;
        const pugi::xml_parse_result result = Utf16ParseResult(pDoc, bytes);
        if (!result || nTopLevelElements(pDoc->Doc()) != 1) {
            pDoc->Release();
            return nullptr;
        }
        return pDoc;
    }

    /* The UTF-16 text checked and converted here to UTF-8 in one walk (XmlUtf16.h) and parsed
     * in place: the buffer becomes the document's.  Its room is the text's units and a
     * sixteenth more, which holds a text in ASCII or with a few longer characters at once. */
    static pugi::xml_parse_result Utf16ParseResult(CXVmXmlDocument *pDoc, const STInputBytes &bytes)
    {
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.p);
        const size_t cch = bytes.cb / 2;
        const pugi::allocation_function allocate = pugi::get_memory_allocation_function();
        const pugi::deallocation_function release = pugi::get_memory_deallocation_function();
        const kpxml16::STUtf8Document text = kpxml16::Utf8Document(p, cch, cch / 16 + 64, allocate, release);
        if (!text.pText)
            return pugi::xml_parse_result();
        if (text.cb == 0) {
            release(text.pText);
            return pugi::xml_parse_result();
        }
        pDoc->NoteDeclarationsInText(text.nXmlns);
        const unsigned int options = pugi::parse_default | pugi::parse_ws_pcdata_single;
        return pDoc->Doc().load_buffer_inplace_own(text.pText, text.cb, options, pugi::encoding_utf8);
    }
};

} // namespace

IXXmlManager *NewVmXmlManager8()
{
    if (g_bRefuse)
        return nullptr;
    return new (std::nothrow) CXVmXmlManager();
}

void ResetVmXml()
{
    g_bRefuse = false;
    XmlLog().Clear();
}

void ClearVmXmlLog() { XmlLog().Clear(); }

KP_EXPORT int KpVm_GetXmlLog(STVmXmlCall *pCalls, int nMax) { return XmlLog().nCopy(pCalls, nMax); }

KP_EXPORT long KpVm_LiveXmlObjects() { return g_nLive; }

KP_EXPORT void KpVm_RefuseXml(BOOL bRefuse) { g_bRefuse = bRefuse != FALSE; }
