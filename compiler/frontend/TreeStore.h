/*
 * CXTreeStore: the pooled storage of one parse's syntax tree, its builders and the
 * compile statistics.
 *
 * Nodes (CNod) and leaves (CLeaf) come from two pools of blocks of 4096 items; the first slot
 * of a block links to the previous block, so each block yields 4095 items, handed out from the
 * block's end downwards and zeroed as they are handed out.  Nothing is freed one by one: Free
 * frees the leaves' heap texts, releases their constants (CAny, reference-counted) and the
 * elements attached to nodes, then gives the blocks back.  It visits only the leaves and nodes
 * recorded when they were given something to release (by the builders below, by
 * NoteLeafHolding for a text or constant written without the store, by AttachNodeElement,
 * NodeElements.h): a large routine's tree is out of cache by then, and reading every item back
 * cost more than the releases.  Should a recording fail (no memory), the store walks all its
 * items as before.  The parser's actions, the analysis and the editor's tree access all build through the
 * methods below.
 *
 * Leaf texts live in the store's text blocks (64 KB, each text one after the other), so that
 * a token costs no call to the heap; only a text too long for a block gets a heap copy of its
 * own.  A text put in later by someone else (TextBuffer_Copy) is a heap copy, which Free tells
 * apart from the store's own texts and frees.
 *
 * Blocks given back go to a small cache of the calling thread (at most SPARE_BLOCK_BYTES), from
 * which the next store on that thread takes its blocks before asking the heap: one compilation
 * after another then reuses memory that is already mapped and warm instead of zeroing and
 * faulting in fresh pages for every tree; a tree larger than the room left gives its blocks back
 * to their regions instead, whole.  The cache is freed when its thread ends (or by
 * ReleaseSpareTreeBlocks); a store itself holds no block once freed.  New blocks are cut from
 * 2 MB regions marked for huge pages (one fault per region instead of one per 4 KB page), and
 * empty regions are kept process-wide up to SPARE_REGION_BYTES for the next large tree.
 *
 * Every allocation is checked: a block, text copy or constant that the heap refuses makes the
 * builder answer null and marks the store failed (bFailed), which ends the parse as failed.  So
 * does a node or leaf block past the tree's limit (TREE_BYTE_LIMIT, bPastTreeLimit): a tree costs
 * a few hundred times its source's size, and a source of a few megabytes (one statement of a
 * million bracketed operands) would otherwise take gigabytes before anything refused it.
 * Positions are 16-bit in a leaf; the builders that take 32-bit positions store anything
 * beyond 65535 as 65535 rather than letting it wrap.
 */
#ifndef KP_COMPILER_TREESTORE_H
#define KP_COMPILER_TREESTORE_H

#include "vmtree.h"
#include "VmValue.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

/* Process-wide compile statistics: compilations is -1 while they are off (the initial state);
 * while on, each freed store adds one compilation and its counts. */
struct STCompileStatistics {
    int nCompilations;
    int nLeaves;
    int nNodes;
    int nValues;
    int nStrings;
    int nStringLength;
};
extern STCompileStatistics gstCompileStatistics;

/* Turns the statistics on with every counter 0. */
void ResetCompileStatistics();
/* Turns them off (compilations -1), the other counters kept. */
void StopCompileStatistics();

/* One pool: its newest block, the byte offset of the next free item from the block's start
 * (items go downwards; the slot at offset 0 is the link), items per block, items handed out. */
struct STTreePool {
    BYTE *pBlock;
    size_t cbFree;
    DWORD nPerBlock;
    DWORD nHandedOut;
    DWORD nBlocks;
};

/* A leaf's position clamped to its 16-bit words. */
inline WORD wClampPosition(DWORD dw)
{
    return dw > 0xFFFF ? WORD(0xFFFF) : WORD(dw);
}

/* Frees the calling thread's cache of spare tree blocks; answers how many blocks it held. */
size_t ReleaseSpareTreeBlocks();
/* The most each thread keeps (CXTreeStore::SPARE_BLOCK_BYTES until set; 0 keeps nothing): a
 * host that compiles large sources one after another may keep room for a whole tree.  A cache
 * above a lowered limit keeps no block given back until stores have taken it below. */
void SetSpareTreeBlockLimit(size_t cbLimit);
/* Bytes of spare tree blocks the calling thread holds (tests and statistics). */
size_t nSpareTreeBlockBytes();
/* The empty 2 MB regions that tree blocks are cut from, kept for any thread's next trees
 * (process-wide): frees them and answers how many there were; sets the most kept
 * (CXTreeStore::SPARE_REGION_BYTES until set; 0 keeps none); the bytes kept now. */
size_t ReleaseSpareTreeRegions();
void SetSpareTreeRegionLimit(size_t cbLimit);
size_t nSpareTreeRegionBytes();
/* The most bytes of node and leaf blocks one tree may take (CXTreeStore::TREE_BYTE_LIMIT until
 * set; process-wide): a host with less memory to give a compilation may lower it. */
void SetTreeByteLimit(size_t cbLimit);

/* Whether the text lies in a tree store's own text blocks (it is then freed with the store's
 * tree, never by free()). */
bool bIsStoreText(const WCHAR *psz);

/* The references of a constant: adds one; releases one (at 0 the payload is destroyed through
 * its operation table and the record kept for the thread's next constant, or freed).  Both
 * accept null.  A record given back here must be a malloc block (every maker of constants makes
 * them so). */
void AddValueRef(CAny *pValue);
void ReleaseValue(CAny *pValue);
/* A zeroed constant record for a maker outside a tree store: one the thread keeps, else a new
 * calloc block (null when the heap refuses).  It goes back through ReleaseValue. */
CAny *NewValueRecord();

/* Records that the leaf now holds a heap text or a constant that its tree store must release,
 * for a writer that has no store at hand (the leaf-text helpers, the tree access).  Whichever
 * store holds the leaf finds the record when its tree is freed on this thread; a leaf of no
 * store stays its owner's.  Recording twice is harmless. */
void NoteLeafHolding(CLeaf *pLeaf);
/* Leaves recorded on the calling thread and not yet visited by a store's Free (tests). */
size_t nRecordedLeafHoldings();

class CXTreeStore {
public:
    enum : DWORD { ITEMS_PER_BLOCK = 4096 };
    /* Most a thread keeps of the blocks given back unless the host sets otherwise (eight
     * megabytes: about 100,000 nodes and as many leaves, far more than a unit of ordinary size
     * takes). */
    enum : size_t { SPARE_BLOCK_BYTES = size_t(8) << 20 };
    /* Most the process keeps of empty regions (the blocks' memory, TreeStore.cpp) unless the
     * host sets otherwise: room for the tree of a routine of about 60,000 lines, so that the
     * next large compilation reuses pages already in place instead of faulting in fresh ones. */
    enum : size_t { SPARE_REGION_BYTES = size_t(128) << 20 };
    /* Nodes and leaves lie in regions of this size, aligned to it, each mapped whole while any
     * item in it lives: between two live items in one such aligned window all memory is mapped.
     * (The statement compiler's read-ahead, which once read such spans, now only hints at them,
     * which never faults.) */
    enum : size_t { TREE_REGION_BYTES = size_t(2) << 20 };
    /* The most one tree's node and leaf blocks may take unless the host sets otherwise: room
     * for every line of the longest routine at 4 KB of tree each, half again what a line of
     * ordinary statements takes. */
    enum : size_t { TREE_BYTE_LIMIT = size_t(256) << 20 };

    CXTreeStore();
    ~CXTreeStore();
    CXTreeStore(const CXTreeStore &) = delete;
    CXTreeStore &operator=(const CXTreeStore &) = delete;

    /* ---- Pool level ----------------------------------------------------------------------- */
    /* Inline: the parser's actions take several items per token. */
    CNod *NewNode()
    {
        auto *pNode = static_cast<CNod *>(pvTakeItem(m_stNodes, sizeof(CNod)));
        if (pNode)
            *pNode = CNod{};
        return pNode;
    }
    CLeaf *NewLeaf()
    {
        auto *pLeaf = static_cast<CLeaf *>(pvTakeItem(m_stLeaves, sizeof(CLeaf)));
        if (pLeaf)
            *pLeaf = CLeaf{};
        return pLeaf;
    }
    /* Frees the tree (texts, constants, attached elements) with the statistics; the pools are
     * empty and reusable afterwards. */
    void Free();
    bool bFailed() const { return m_stFailed.bStore; }
    void SetFailed() { m_stFailed.bStore = true; }
    /* Whether the store failed because its tree reached the limit (SetTreeByteLimit), which
     * the parse reports as a statement too complex rather than as the heap's refusal. */
    bool bPastTreeLimit() const { return m_bPastTreeLimit; }
    /* The holder's own failure (the parser's context), kept beside the store's so that the
     * test of both, made before and after every token, is one read; Free leaves it. */
    void SetHolderFailed() { m_stFailed.bHolder = true; }
    bool bStoreOrHolderFailed() const
    {
        uint16_t w = 0;
        std::memcpy(&w, &m_stFailed, sizeof w);
        return w != 0;
    }
    DWORD nNodesHandedOut() const { return m_stNodes.nHandedOut; }
    DWORD nLeavesHandedOut() const { return m_stLeaves.nHandedOut; }
    DWORD nNodeBlocks() const { return m_stNodes.nBlocks; }
    DWORD nLeafBlocks() const { return m_stLeaves.nBlocks; }

    static void InitNode(CNod *pNode, CLeaf *pLeaf, CNod *p1, CNod *p2, CNod *p3, CNod *p4);

    /* ---- Builders of the parser's actions ------------------------------------------------ */
    CNod *NewLeafNode(CLeaf *pLeaf)
    {
        if (!pLeaf)
            return nullptr;
        auto *pNode = static_cast<CNod *>(pvTakeItem(m_stNodes, sizeof(CNod)));
        if (pNode)
            *pNode = CNod{nullptr, nullptr, nullptr, nullptr, pLeaf, nullptr};
        return pNode;
    }
    CNod *NewNode2(CNod *p1, CNod *p2) { return NewNode4(p1, p2, nullptr, nullptr); }
    CNod *NewNode3(CNod *p1, CNod *p2, CNod *p3) { return NewNode4(p1, p2, p3, nullptr); }
    /* Always inline: the parser's actions make one or two of these each, and a call saved and
     * restored more registers than the taking itself costs. */
    __attribute__((always_inline)) CNod *NewNode4(CNod *p1, CNod *p2, CNod *p3, CNod *p4)
    {
        auto *pNode = static_cast<CNod *>(pvTakeItem(m_stNodes, sizeof(CNod)));
        if (pNode)
            *pNode = CNod{p1, p2, p3, p4, nullptr, nullptr};
        return pNode;
    }
    CLeaf *NewKindLeaf(DWORD dwKind)
    {
        auto *pLeaf = static_cast<CLeaf *>(pvTakeItem(m_stLeaves, sizeof(CLeaf)));
        if (pLeaf)
            *pLeaf = CLeaf{0, 0, 0, 0, nullptr, dwKind, nullptr};
        return pLeaf;
    }
    CNod *NewKindNode(DWORD dwKind) { return NewLeafNode(NewKindLeaf(dwKind)); }
    /* NewKindNode stamped as SetNodePosition stamps it (first line a, first column b, last line
     * c, last column d), the leaf written once instead of zeroed and then stamped. */
    __attribute__((always_inline)) CNod *NewKindNodeAt(DWORD dwKind, DWORD a, DWORD b, DWORD c, DWORD d)
    {
        /* Both items from their newest blocks and no position to clamp (nearly always): no
         * call, nothing to save around one. */
        if (m_stLeaves.cbFree <= sizeof(CLeaf) || m_stNodes.cbFree <= sizeof(CNod) || (a | b | c | d) > 0xFFFF)
            return NewKindNodeAtOfNewBlock(dwKind, a, b, c, d);
        m_stLeaves.cbFree -= sizeof(CLeaf);
        m_stLeaves.nHandedOut++;
        auto *pLeaf = reinterpret_cast<CLeaf *>(m_stLeaves.pBlock + m_stLeaves.cbFree);
        *pLeaf = CLeaf{WORD(a), WORD(c), WORD(b), WORD(d), nullptr, dwKind, nullptr};
        m_stNodes.cbFree -= sizeof(CNod);
        m_stNodes.nHandedOut++;
        auto *pNode = reinterpret_cast<CNod *>(m_stNodes.pBlock + m_stNodes.cbFree);
        *pNode = CNod{nullptr, nullptr, nullptr, nullptr, pLeaf, nullptr};
        return pNode;
    }
    /* NewNode4(NewKindNodeAt(dwKind, a, b, c, d), p2, p3, p4), and the same with NewKindNode
     * (no position): a kind node and the node above it, the commonest pair of the parser's
     * actions, their leaf and both nodes taken in one step while the blocks have room. */
    __attribute__((always_inline)) CNod *NewNodeOfKindAt(DWORD dwKind, DWORD a, DWORD b, DWORD c, DWORD d, CNod *p2,
                                                         CNod *p3, CNod *p4)
    {
        if (m_stLeaves.cbFree <= sizeof(CLeaf) || m_stNodes.cbFree <= 2 * sizeof(CNod) || (a | b | c | d) > 0xFFFF)
            return NewNode4(NewKindNodeAt(dwKind, a, b, c, d), p2, p3, p4);
        return NewNodeOfKindLeaf(CLeaf{WORD(a), WORD(c), WORD(b), WORD(d), nullptr, dwKind, nullptr}, p2, p3, p4);
    }
    __attribute__((always_inline)) CNod *NewNodeOfKind(DWORD dwKind, CNod *p2, CNod *p3, CNod *p4)
    {
        if (m_stLeaves.cbFree <= sizeof(CLeaf) || m_stNodes.cbFree <= 2 * sizeof(CNod))
            return NewNode4(NewKindNode(dwKind), p2, p3, p4);
        return NewNodeOfKindLeaf(CLeaf{0, 0, 0, 0, nullptr, dwKind, nullptr}, p2, p3, p4);
    }
    /* ---- Builders of a room reserved beforehand ------------------------------------------
     * An action that takes at most nNodes nodes and nLeaves leaves asks bRoomFor once and,
     * when both newest blocks have that room, takes its items with the builders below, which
     * test nothing: the very items, in the same order and with the same contents, that the
     * checked builders above would hand out there.  Such an action then makes no call, and
     * saves none of the registers a call on a slow path made every action save. */
    bool bRoomFor(size_t nNodes, size_t nLeaves) const
    {
        return m_stNodes.cbFree > nNodes * sizeof(CNod) && m_stLeaves.cbFree > nLeaves * sizeof(CLeaf);
    }
    __attribute__((always_inline)) CNod *NewReservedNode4(CNod *p1, CNod *p2, CNod *p3, CNod *p4)
    {
        auto *pNode = static_cast<CNod *>(pvTakeReservedItem(m_stNodes, sizeof(CNod)));
        *pNode = CNod{p1, p2, p3, p4, nullptr, nullptr};
        return pNode;
    }
    __attribute__((always_inline)) CNod *NewReservedKindNode(DWORD dwKind)
    {
        auto *pLeaf = static_cast<CLeaf *>(pvTakeReservedItem(m_stLeaves, sizeof(CLeaf)));
        *pLeaf = CLeaf{0, 0, 0, 0, nullptr, dwKind, nullptr};
        return NewReservedLeafNode(pLeaf);
    }
    __attribute__((always_inline)) CNod *NewReservedKindNodeAt(DWORD dwKind, DWORD a, DWORD b, DWORD c, DWORD d)
    {
        auto *pLeaf = static_cast<CLeaf *>(pvTakeReservedItem(m_stLeaves, sizeof(CLeaf)));
        *pLeaf = LeafAt(dwKind, a, b, c, d);
        return NewReservedLeafNode(pLeaf);
    }
    __attribute__((always_inline)) CNod *NewReservedNodeOfKind(DWORD dwKind, CNod *p2, CNod *p3, CNod *p4)
    {
        return NewNodeOfKindLeaf(CLeaf{0, 0, 0, 0, nullptr, dwKind, nullptr}, p2, p3, p4);
    }
    __attribute__((always_inline)) CNod *NewReservedNodeOfKindAt(DWORD dwKind, DWORD a, DWORD b, DWORD c, DWORD d,
                                                                 CNod *p2, CNod *p3, CNod *p4)
    {
        return NewNodeOfKindLeaf(LeafAt(dwKind, a, b, c, d), p2, p3, p4);
    }
    /* SetNodePosition, a missing leaf taken from the reserved room. */
    __attribute__((always_inline)) CNod *SetReservedNodePosition(CNod *pNode, DWORD a, DWORD b, DWORD c, DWORD d)
    {
        if (!pNode)
            return nullptr;
        if (!pNode->pLeaf) {
            pNode->pLeaf = static_cast<CLeaf *>(pvTakeReservedItem(m_stLeaves, sizeof(CLeaf)));
            *pNode->pLeaf = CLeaf{0, 0, 0, 0, nullptr, 0, nullptr};
        }
        CLeaf *pLeaf = pNode->pLeaf;
        pLeaf->wFirstLine = wClampPosition(a);
        pLeaf->wLastLine = wClampPosition(c);
        pLeaf->wFirstColumn = wClampPosition(b);
        pLeaf->wLastColumn = wClampPosition(d);
        return pNode;
    }

    /* Leaf copied from the template (positions, kind), its text the given text through the
     * text flags (TokenText.h); the node holding it. */
    CNod *NewTokenNode(const CLeaf *pTemplate, const WCHAR *pszText, DWORD dwFlags);
    CNod *NewTokenNodeUtf8(const CLeaf *pTemplate, const char *pszText, DWORD dwFlags);
    /* NewTokenNodeUtf8 without flags for a text of n bytes, NUL-terminated (a scanned word):
     * made in one step while the text is ASCII and the blocks have room. */
    CNod *NewAsciiTokenNode(const CLeaf *pTemplate, const char *pszText, size_t n);
    CLeaf *NewTextLeaf(const CLeaf *pTemplate, const char *pszText, DWORD dwFlags);
    /* A node holding the leaf, with two children. */
    CNod *NewNodeWithLeaf2(CLeaf *pLeaf, CNod *p1, CNod *p2);
    /* A new leaf holding the value (one reference taken when not null), then the source's
     * text (a copy), kind and positions. */
    CLeaf *NewLeafCopy(const CLeaf *pSource, CAny *pValue);
    /* Stamps the node's leaf (created with kind 0 when missing) with first line a, last line
     * c, first column b, last column d; a null node gives null. */
    CNod *SetNodePosition(CNod *pNode, DWORD a, DWORD b, DWORD c, DWORD d)
    {
        CLeaf *pLeaf = GetOrCreateLeaf(pNode);
        if (!pLeaf)
            return nullptr;
        pLeaf->wFirstLine = wClampPosition(a);
        pLeaf->wLastLine = wClampPosition(c);
        pLeaf->wFirstColumn = wClampPosition(b);
        pLeaf->wLastColumn = wClampPosition(d);
        return pNode;
    }

    /* ---- Node and leaf access (the tree-access interface, in its slot order) ------------- */
    CAny *NewEmptyValue();
    /* A constant of type 8 (a 32-bit integer) holding n, flags clear: as NewEmptyValue then
     * CXVmValue::SetTypedValue(8, n) would make it, without their steps for every type.  Its
     * record lies in the node blocks, among the nodes of the statement being built (a record
     * is the size of a node), so that whoever reads a statement's nodes ahead of its compile
     * finds its literals' constants warm too; such a record starts its reference count at
     * TREE_VALUE_BIAS, so that releasing it never gives it back as a heap block, and it goes
     * with the tree (Free). */
    CAny *NewInt32Value(int nValue);
    /* A record of the node blocks counts TREE_VALUE_BIAS above its references.  A literal's
     * constant made with its leaf in one step (NewInt32LiteralNode) counts that leaf's reference
     * with UNRECORDED_LEAF_REFERENCE too: the leaf is not recorded for Free, whose pass over the
     * records takes that reference back instead of a pass over the leaves, most of them out of
     * cache by then.  The store clears the mark when the leaf gives the reference up. */
    enum : DWORD { TREE_VALUE_BIAS = 0x40000000, UNRECORDED_LEAF_REFERENCE = 0x20000000 };
    /* NewEmptyValue's constant in a record of the node blocks, as NewInt32Value's: for the
     * parser's constants, each held by the leaf made for it (one given back unheld, reference
     * added then released, leaves the count at the bias and goes with the tree). */
    CAny *NewTreeValue();
    /* An integer literal's node: NewLeafNode(NewLeafCopy(pTemplate, NewInt32Value(n))), its
     * items taken in that order, made in one step while the blocks and records have room; the
     * leaf's reference is then an unrecorded one (UNRECORDED_LEAF_REFERENCE).  Inline: every
     * integer literal of a source comes here, and the call, with the registers it saved, cost
     * about as much as the writing. */
    __attribute__((always_inline)) CNod *NewInt32LiteralNode(const CLeaf *pTemplate, int nValue)
    {
        if (!bRoomForInt32Literal() || pTemplate->pszText)
            return NewInt32LiteralNodeGeneral(pTemplate, nValue);
        return pCarveLeafNode(pTemplate, nullptr, pCarveInt32Literal(nValue));
    }
    /* SetLeafValue(GetOrCreateLeaf(pNode), pValue).  The analysis gives its operand nodes, which
     * have no leaf, their constants: such a node's leaf and the recorded reference are then made
     * in one step while the leaf block and the records have room.  Inline: the tree access's
     * call lands here. */
    void SetNodeValue(CNod *pNode, CAny *pValue)
    {
        if (!pNode || pNode->pLeaf || !pValue || !bRoomForValueLeaf()) {
            SetNodeValueGeneral(pNode, pValue);
            return;
        }
        pNode->pLeaf = pCarveValueLeaf(pValue);
    }
    /* The node's constant; one it lacks is made by NewTreeValue. */
    CAny *GetOrCreateNodeValue(CNod *pNode);
    CLeaf *GetOrCreateLeaf(CNod *pNode)
    {
        if (!pNode)
            return nullptr;
        if (!pNode->pLeaf)
            pNode->pLeaf = NewKindLeaf(0);
        return pNode->pLeaf;
    }
    /* Adds the reference to the new value before releasing the old one; the leaf is recorded
     * for Free. */
    void SetLeafValue(CLeaf *pLeaf, CAny *pValue);

    /* Gives the blocks of both pools back without walking their items (after Free, or when a
     * context is torn down). */
    void ReleaseBlocks();

    enum : size_t {
        TEXT_BLOCK_BYTES = 65536, /* a text block, aligned to its size */
        TEXT_BLOCK_LONGEST = 4096 /* units: a longer text gets a heap copy of its own */
    };

private:
    /* A token's leaf (the template's positions and kind, the given text and constant) and the node
     * over it, taken from the free ends of their current blocks, which the caller has seen have
     * room: the one-step builders' common end. */
    __attribute__((always_inline)) CNod *pCarveLeafNode(const CLeaf *pTemplate, WCHAR *pszText, CAny *pValue)
    {
        m_stLeaves.cbFree -= sizeof(CLeaf);
        m_stLeaves.nHandedOut++;
        auto *pLeaf = reinterpret_cast<CLeaf *>(m_stLeaves.pBlock + m_stLeaves.cbFree);
        *pLeaf = CLeaf{pTemplate->wFirstLine, pTemplate->wLastLine, pTemplate->wFirstColumn, pTemplate->wLastColumn,
                       pszText, pTemplate->dwKind, pValue};
        m_stNodes.cbFree -= sizeof(CNod);
        m_stNodes.nHandedOut++;
        auto *pNode = reinterpret_cast<CNod *>(m_stNodes.pBlock + m_stNodes.cbFree);
        *pNode = CNod{nullptr, nullptr, nullptr, nullptr, pLeaf, nullptr};
        return pNode;
    }
    /* Whether pCarveValueLeaf has room: the newest leaf block and the array of recorded leaves. */
    bool bRoomForValueLeaf() const
    {
        return m_stLeaves.cbFree > sizeof(CLeaf) && m_nHoldingLeaves < m_nHoldingLeafSlots;
    }
    /* A kind-0 leaf without position holding the constant through a recorded reference, as
     * GetOrCreateLeaf then SetLeafValue make it for a node without a leaf; room known. */
    __attribute__((always_inline)) CLeaf *pCarveValueLeaf(CAny *pValue)
    {
        m_stLeaves.cbFree -= sizeof(CLeaf);
        m_stLeaves.nHandedOut++;
        auto *pLeaf = reinterpret_cast<CLeaf *>(m_stLeaves.pBlock + m_stLeaves.cbFree);
        *pLeaf = CLeaf{0, 0, 0, 0, nullptr, 0, pValue};
        pValue->nRefCount++;
        m_ppHoldingLeaves[m_nHoldingLeaves++] = pLeaf;
        return pLeaf;
    }
    /* Whether pCarveTreeValue has room: the newest node block and the array of records. */
    bool bRoomForTreeValue() const
    {
        return m_stNodes.cbFree > sizeof(CNod) && m_nTreeValues < m_nTreeValueSlots;
    }
    /* pTakeTreeValue's record, room known: zeroed, recorded, its count at the bias. */
    __attribute__((always_inline)) CAny *pCarveTreeValue()
    {
        m_stNodes.cbFree -= sizeof(CNod);
        auto *pValue = reinterpret_cast<CAny *>(m_stNodes.pBlock + m_stNodes.cbFree);
        std::memset(static_cast<void *>(pValue), 0, sizeof(CNod));
        pValue->nRefCount = TREE_VALUE_BIAS;
        m_ppTreeValues[m_nTreeValues++] = pValue;
        return pValue;
    }
    /* Whether an integer literal can be made in one step: the type's table learnt for the value
     * classes in use, room in the newest blocks for the constant, the node and the leaf, and in
     * the array of records. */
    bool bRoomForInt32Literal() const
    {
        return m_pInt32Classes == gpVmValueClasses && m_pInt32Ops && m_stNodes.cbFree > 2 * sizeof(CNod) &&
               m_stLeaves.cbFree > sizeof(CLeaf) && m_nTreeValues < m_nTreeValueSlots;
    }
    /* An integer literal's constant, room known, holding the unrecorded reference of the leaf
     * made next (pCarveLeafNode, whose node then lies right below it). */
    __attribute__((always_inline)) CAny *pCarveInt32Literal(int nValue)
    {
        CAny *pValue = pCarveTreeValue();
        pValue->nRefCount = TREE_VALUE_BIAS + UNRECORDED_LEAF_REFERENCE + 1;
        pValue->stValue.pOps = static_cast<const STVmValueOps *>(m_pInt32Ops);
        pValue->stValue.wType = VMTYPE_INT32;
        std::memcpy(pValue->stValue.abPayload, &nValue, sizeof nValue);
        return pValue;
    }
    /* SetNodeValue's steps, for a node with a leaf, a null argument or a block or array full. */
    void SetNodeValueGeneral(CNod *pNode, CAny *pValue);
    /* The next item of the pool's newest block (the slot at offset 0 is the link, so a block is
     * exhausted when the next free item would be that slot), else one of a new block. */
    void *pvTakeItem(STTreePool &pool, size_t cbItem)
    {
        /* A pool without a block has cbFree 0. */
        if (pool.cbFree > cbItem) {
            pool.cbFree -= cbItem;
            pool.nHandedOut++;
            return pool.pBlock + pool.cbFree;
        }
        return pvTakeItemOfNewBlock(pool, cbItem);
    }
    void *pvTakeItemOfNewBlock(STTreePool &pool, size_t cbItem);
    /* pvTakeItem where bRoomFor has answered for the item. */
    static void *pvTakeReservedItem(STTreePool &pool, size_t cbItem)
    {
        pool.cbFree -= cbItem;
        pool.nHandedOut++;
        return pool.pBlock + pool.cbFree;
    }
    __attribute__((always_inline)) CNod *NewReservedLeafNode(CLeaf *pLeaf)
    {
        auto *pNode = static_cast<CNod *>(pvTakeReservedItem(m_stNodes, sizeof(CNod)));
        *pNode = CNod{nullptr, nullptr, nullptr, nullptr, pLeaf, nullptr};
        return pNode;
    }
    /* A kind leaf stamped as SetNodePosition stamps it (positions beyond 16 bits clamped; rare,
     * so tested once for all four). */
    static CLeaf LeafAt(DWORD dwKind, DWORD a, DWORD b, DWORD c, DWORD d)
    {
        if (__builtin_expect((a | b | c | d) > 0xFFFF, 0))
            return CLeaf{wClampPosition(a), wClampPosition(c), wClampPosition(b), wClampPosition(d),
                         nullptr, dwKind, nullptr};
        return CLeaf{WORD(a), WORD(c), WORD(b), WORD(d), nullptr, dwKind, nullptr};
    }
    /* A zeroed constant record from the node blocks (not counted as a node), its reference
     * count at TREE_VALUE_BIAS, recorded for Free; null when refused. */
    CAny *pTakeTreeValue();
    /* Free's step for the records of pTakeTreeValue: a record whose type a writer changed
     * releases its payload; answers false when a record is still held from outside the tree
     * (or one was not recorded), whose blocks must then never be reused. */
    bool bReleaseTreeValues();
    /* NewInt32LiteralNode's three steps, for whatever is not ready for its one: the type's table
     * not learnt for the value classes in use, a block or an array of records full, a template
     * with a text. */
    CNod *NewInt32LiteralNodeGeneral(const CLeaf *pTemplate, int nValue);
    /* NewLeafCopy when the source has a text, the leaf block is full or the records are. */
    CLeaf *NewLeafCopyGeneral(const CLeaf *pSource, CAny *pValue);
    /* The items of NewNodeOfKindAt and NewNodeOfKind, room known: the leaf, the kind node
     * holding it, then the node above with the kind node as its first child. */
    __attribute__((always_inline)) CNod *NewNodeOfKindLeaf(const CLeaf &leaf, CNod *p2, CNod *p3, CNod *p4)
    {
        m_stLeaves.cbFree -= sizeof(CLeaf);
        m_stLeaves.nHandedOut++;
        auto *pLeaf = reinterpret_cast<CLeaf *>(m_stLeaves.pBlock + m_stLeaves.cbFree);
        *pLeaf = leaf;
        m_stNodes.cbFree -= 2 * sizeof(CNod);
        m_stNodes.nHandedOut += 2;
        auto *pNode = reinterpret_cast<CNod *>(m_stNodes.pBlock + m_stNodes.cbFree);
        pNode[1] = CNod{nullptr, nullptr, nullptr, nullptr, pLeaf, nullptr};
        pNode[0] = CNod{&pNode[1], p2, p3, p4, nullptr, nullptr};
        return pNode;
    }
    /* NewKindNodeAt when a block is full or a position needs clamping. */
    CNod *NewKindNodeAtOfNewBlock(DWORD dwKind, DWORD a, DWORD b, DWORD c, DWORD d);
    /* Room for n units (n - 1 characters and the NUL) in the text blocks, or on the heap for a
     * long text; null when refused (the store is then failed). */
    WCHAR *pszTextRoom(size_t nUnits);
    /* NewTextLeaf's common case: a text of cb ASCII bytes (no flags) widened straight into the
     * newest text block, as the flag step would write it; false, nothing taken, when the text
     * is not plain ASCII or the block has no room left (the general path then takes it). */
    bool bTakeAsciiText(CLeaf *pLeaf, const char *pszText, size_t cb);
    /* Gives back the end of the room just taken that the text did not use. */
    void KeepText(WCHAR *psz, size_t nUnits);
    /* Frees a leaf text unless it lies in one of this store's text blocks; whether it did. */
    bool FreeLeafText(WCHAR *psz);
    void ReleaseTextBlocks();
    /* Gives the pool's blocks back: to the thread's cache (bToCache, as far as it has room),
     * else to their regions. */
    static void ReleasePool(STTreePool &pool, size_t cbItem, bool bToCache);
    /* Records a leaf of this store that now holds a heap text or a constant: one it has just
     * made or one of its newest leaf block (NoteLeafHolding, the thread's record, for a leaf
     * that may be another's). */
    void NoteOwnLeaf(CLeaf *pLeaf)
    {
        if (m_nHoldingLeaves < m_nHoldingLeafSlots) {
            m_ppHoldingLeaves[m_nHoldingLeaves++] = pLeaf;
            return;
        }
        NoteOwnLeafInNewRoom(pLeaf);
    }
    /* NoteOwnLeaf when the array is full (or not taken yet). */
    void NoteOwnLeafInNewRoom(CLeaf *pLeaf);
    /* Whether the leaf is one handed out from the newest leaf block (surely this store's). */
    bool bInNewestLeafBlock(const CLeaf *pLeaf) const
    {
        const BYTE *pb = reinterpret_cast<const BYTE *>(pLeaf);
        return m_stLeaves.pBlock && pb >= m_stLeaves.pBlock + m_stLeaves.cbFree &&
               pb < m_stLeaves.pBlock + size_t(m_stLeaves.nPerBlock) * sizeof(CLeaf);
    }
    /* Before the leaf gives its constant's reference up: when that is the unrecorded reference
     * of the literal's leaf made with it (NewInt32LiteralNode), the mark goes, so that Free does
     * not take it back a second time.  That leaf is the one of the literal's node, taken right
     * below the constant in the node block, whose leaf no one replaces; any other leaf holding
     * the constant (an operand's, attached by the analysis) holds a recorded reference. */
    static void ForgetUnrecordedLeaf(CAny *pValue, const CLeaf *pLeaf)
    {
        if ((pValue->nRefCount & UNRECORDED_LEAF_REFERENCE) && reinterpret_cast<const CNod *>(pValue)[-1].pLeaf == pLeaf)
            pValue->nRefCount &= ~DWORD(UNRECORDED_LEAF_REFERENCE);
    }
    /* Frees the leaf's heap text and releases its constant, clearing both. */
    void ReleaseLeafHoldings(CLeaf *pLeaf);
    /* The holdings of the leaves this store recorded.  Each is surely this store's: the
     * builders record only a leaf they have just made or one of the newest leaf block, so no
     * record needs telling apart by address. */
    void ReleaseOwnLeafHoldings();
    /* Free's fallback: the holdings of every handed-out leaf, counted for the statistics when
     * they are on. */
    void ReleaseEveryLeafHolding(bool bCounting);

    STTreePool m_stNodes;
    STTreePool m_stLeaves;
    /* The text blocks: the newest (linked to the previous through its first slot), the offset of
     * its first free byte, their number; the addresses of all of them, for Free (sorted there). */
    BYTE *m_pTextBlock = nullptr;
    size_t m_cbTextUsed = 0;
    size_t m_nTextBlocks = 0;
    BYTE **m_ppTextBlocks = nullptr;
    size_t m_nTextBlockSlots = 0;
    const BYTE *m_pLastTextBlock = nullptr; /* Free's last hit */
    /* The leaves of this store recorded by its builders (NoteOwnLeaf); bLeavesLost: a recording
     * failed, so Free walks every leaf. */
    CLeaf **m_ppHoldingLeaves = nullptr;
    size_t m_nHoldingLeaves = 0;
    size_t m_nHoldingLeafSlots = 0;
    bool m_bLeavesLost = false;
    bool m_bPastTreeLimit = false;
    struct STFailed {
        bool bStore = false;
        bool bHolder = false;
    } m_stFailed;
    static_assert(sizeof(STFailed) == sizeof(uint16_t), "both failures read as one word");
    /* The constant records taken from the node blocks (pTakeTreeValue); bTreeValuesLost: a
     * recording failed. */
    CAny **m_ppTreeValues = nullptr;
    size_t m_nTreeValues = 0;
    size_t m_nTreeValueSlots = 0;
    bool m_bTreeValuesLost = false;
    /* The operation table of type 8 under the value classes last seen (NewInt32Value). */
    const void *m_pInt32Classes = nullptr;
    const void *m_pInt32Ops = nullptr;
};

#endif /* KP_COMPILER_TREESTORE_H */
