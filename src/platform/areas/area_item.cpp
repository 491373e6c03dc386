// area_item.cpp — the area tree, its lookups and the address scoring.
#include "platform/areas/area_item.h"

#include "platform/helpers/str_api.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <mutex>
#include <stdexcept>

namespace {

// Counts changes to area data that the lookup index depends on. IndexOf compares it with the
// number stored in its cached index, so a change that skips Touch would leave lookups on old
// names.
std::atomic<quint64> GGeneration{1};

std::mutex &RootLock()
{
    static std::mutex lock;
    return lock;
}

// Guards the lazy computation of short names, which any reader thread may trigger.
std::mutex &ShortNameLock()
{
    static std::mutex lock;
    return lock;
}

// Take RootLock before using the returned reference, since SetRoot replaces the pointer behind it.
// The slot starts with an empty area and SetRoot never stores null, so Root() can be used without
// a null test.
TAreaItemPtr &RootSlot()
{
    static TAreaItemPtr root = std::make_shared<TAreaItem>();
    return root;
}

struct TSuffixRow {
    const char16_t *Suffix;
    const char16_t *LevelWord;  // nullptr: names with this suffix are never shortened
};

// TrimArea takes the first row that fits, so a longer suffix must stand before any shorter one it
// ends with: "自治区" before "区", "街道办事处" before "办事处", "左旗" before "旗". In the wrong order the
// shorter row would win and leave part of the suffix in the name.
const TSuffixRow KAreaSuffixes[] = {
    {u"自治区", u"自治区"},
    {u"自治县", u"县"},
    {u"自治州", u"州"},
    {u"自治旗", u"旗"},
    {u"自治镇", u"镇"},
    {u"自治乡", u"乡"},
    {u"民族乡", u"乡"},
    {u"高新区", u"高新区"},
    {u"高新技术产业开发区", u"高新区"},
    {u"高新技术产业示范区", u"高新区"},
    {u"经济技术开发区", u"经开区"},
    {u"经济开发区", u"经开区"},
    {u"开发区", u"开发区"},
    {u"省", u"省"},
    {u"市", u"市"},
    {u"行署", u"行署"},
    {u"特别行政区", u"特别行政区"},
    {u"地区", u"地区"},
    {u"新区", u"新区"},
    {u"区", u"区"},
    {u"州", u"州"},
    {u"左旗", nullptr},
    {u"右旗", nullptr},
    {u"前旗", nullptr},
    {u"后旗", nullptr},
    {u"中旗", nullptr},
    {u"联合旗", nullptr},
    {u"旗", u"旗"},
    {u"县", u"县"},
    {u"镇", u"镇"},
    {u"乡", u"乡"},
    {u"街道办事处", u"街道"},
    {u"地区办事处", u"办事处"},
    {u"街道", u"街道"},
    {u"办事处", u"办事处"},
    {u"民族苏木", u"苏木"},
    {u"苏木", u"苏木"},
};

// Each entry ends in "族". TrimArea relies on that when it drops the last character to get the
// stem, so that names written without "族" are recognised as well.
const char16_t *const KEthnicNames[] = {
    u"阿昌族", u"鄂温克族", u"傈僳族", u"水族", u"白族", u"高山族", u"珞巴族", u"塔吉克族",
    u"保安族", u"仡佬族", u"满族", u"塔塔尔族", u"布朗族", u"哈尼族", u"毛南族", u"土家族",
    u"布依族", u"哈萨克族", u"门巴族", u"土族", u"朝鲜族", u"蒙古族", u"佤族", u"达斡尔族",
    u"赫哲族", u"苗族", u"维吾尔族", u"傣族", u"回族", u"仫佬族", u"乌孜别克族", u"德昂族",
    u"基诺族", u"纳西族", u"锡伯族", u"东乡族", u"京族", u"怒族", u"瑶族", u"侗族",
    u"景颇族", u"普米族", u"彝族", u"独龙族", u"柯尔克孜族", u"羌族", u"裕固族", u"俄罗斯族",
    u"拉祜族", u"撒拉族", u"藏族", u"鄂伦春族", u"黎族", u"畲族", u"壮族", u"各族",
};

// One bit for each level, so that several levels fit one mask and a test is a single "&".
constexpr quint8 LevelBit(TAreaItemLevel level) { return quint8(1u << level); }
constexpr quint8 KProvince = LevelBit(ailProvince);
constexpr quint8 KCity = LevelBit(ailCity);
constexpr quint8 KCounty = LevelBit(ailCounty);
constexpr quint8 KTownship = LevelBit(ailTownship);
constexpr quint8 KVillage = LevelBit(ailVillage);

struct TLevelWord {
    QStringView Word;
    quint8 Levels;
};

// SkipLevelWord takes the first word the text starts with, so "街道办事处" must come before "街道";
// otherwise "办事处" would be left in the address. Words such as "市" and "区" carry two levels because
// they can follow a city's name or a county's.
constexpr TLevelWord KLevelWords[] = {
    {u"特别行政区", KProvince},
    {u"街道办事处", KTownship},
    {u"自治区", KProvince},
    {u"自治县", KCounty},
    {u"自治州", quint8(KCity | KCounty)},
    {u"自治旗", KTownship},
    {u"自治镇", KTownship},
    {u"办事处", KTownship},
    {u"行署", KCity},
    {u"街道", KTownship},
    {u"地区", quint8(KCity | KCounty)},
    {u"省", KProvince},
    {u"市", quint8(KCity | KCounty)},
    {u"区", quint8(KCity | KCounty)},
    {u"州", quint8(KCity | KCounty)},
    {u"旗", KTownship},
    {u"县", KCounty},
    {u"镇", KTownship},
    {u"乡", KTownship},
    {u"村", KVillage},
    {u"屯", KVillage},
};

QStringView View(const char16_t *text) { return QStringView(text); }

qsizetype CommonPrefix(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

// Also true when nothing is left from that position on; Find relies on this when a code matches
// completely.
bool AllZeroFrom(QStringView code, qsizetype from)
{
    for (qsizetype i = from; i < code.size(); ++i)
        if (code[i] != u'0')
            return false;
    return true;
}

// Covers the no-break space (0x00A0) and the ideographic space (0x3000) besides the ASCII blanks.
bool IsAddrSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\t' || u == u'\n' || u == u'\r' || u == u' ' || u == 0x00A0 || u == 0x3000;
}

QString RemoveAddrSpaces(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (!IsAddrSpace(c))
            out.append(c);
    return out;
}

// The level word at the start of the text: its length (0 when none) and its levels.
int SkipLevelWord(QStringView text, quint8 &levels)
{
    for (const TLevelWord &w : KLevelWords) {
        const QStringView word = w.Word;
        if (text.startsWith(word)) {
            levels = w.Levels;
            return int(word.size());
        }
    }
    levels = 0;
    return 0;
}

// Lookup index over one tree: every node flattened in depth-first order with a trie of all its
// names, so that a lookup visits only the subtrees whose names occur in the address.
struct TAreaIndex {
    // Bits, because one name can serve a node in several ways; HasName tests them with a mask.
    enum : quint8 { nkFull = 1, nkShort = 2, nkAlias = 4 };
    struct TTerminal {
        int Node;
        quint8 Kinds;
        int Next;  // next terminal of the same state, -1 at the end
    };

    // Shares ownership of the root, which also keeps its address from being reused while IndexOf
    // compares it.
    TAreaItemPtr Root;
    quint64 Generation = 0;
    // Plain pointers into the tree: an area must not be destroyed while an index that lists it is
    // in use.
    std::vector<TAreaItem *> Nodes;      // 0 is the root
    std::vector<int> ParentIds;
    // The children of node i are ChildIds[ChildStart[i]] onward, ChildCount[i] of them, in the
    // order of the area's own list.
    std::vector<int> ChildStart;         // into ChildIds
    std::vector<int> ChildCount;
    std::vector<int> ChildIds;
    // Trie transitions (state << 16 | unit) -> state in an open-addressed table.
    std::vector<quint64> SlotKeys;       // 0 marks a free slot (state 0 never is a target)
    std::vector<int> SlotStates;
    quint64 SlotMask = 0;
    int StateCount = 1;
    // Holds the index of the newest terminal of a state, or -1; older ones follow through
    // TTerminal::Next. Its size must equal StateCount.
    std::vector<int> TerminalHead;       // per state
    std::vector<TTerminal> Terminals;

    void Build(const TAreaItemPtr &root);
    void AddName(const QString &name, int node, quint8 kind);
    int Next(int state, char16_t unit) const;
    // The state that spells the whole name, -1 when no name begins so.
    int StateOf(QStringView name) const;
    bool HasName(QStringView name, quint8 kind) const;

private:
    static quint64 Key(int state, char16_t unit) { return (quint64(state) << 16) | unit; }
    // The low bits of a product depend only on the low bits of the key, which hold the character.
    // The shift brings down bits that the state influences too, so equal characters in different
    // states spread over the table.
    static quint64 Hash(quint64 key) { return (key * 0x9E3779B97F4A7C15ull) >> 20; }
    void Grow();
};

// Probes forward from the hashed slot until it meets the key or a free slot. It ends only because
// AddName keeps the table at most about half full, and it needs a table to exist, which Build
// ensures by calling Grow first.
int TAreaIndex::Next(int state, char16_t unit) const
{
    const quint64 key = Key(state, unit);
    for (quint64 slot = Hash(key) & SlotMask;; slot = (slot + 1) & SlotMask) {
        if (SlotKeys[slot] == key)
            return SlotStates[slot];
        if (SlotKeys[slot] == 0)
            return -1;
    }
}

// Makes the first table of 65536 slots or doubles the present one. Sizes stay powers of two so
// that SlotMask can replace a division, and every key is placed again because its slot depends on
// the mask.
void TAreaIndex::Grow()
{
    std::vector<quint64> keys = std::move(SlotKeys);
    std::vector<int> states = std::move(SlotStates);
    const quint64 size = keys.empty() ? (1u << 16) : keys.size() * 2;
    SlotKeys.assign(size, 0);
    SlotStates.assign(size, 0);
    SlotMask = size - 1;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (!keys[i])
            continue;
        quint64 slot = Hash(keys[i]) & SlotMask;
        while (SlotKeys[slot])
            slot = (slot + 1) & SlotMask;
        SlotKeys[slot] = keys[i];
        SlotStates[slot] = states[i];
    }
}

// Walks the name from state 0, creating missing transitions, and attaches the node to the last
// state. A name that begins another shares its states, so "长春" is an inner state on the way to
// "长春市".
void TAreaIndex::AddName(const QString &name, int node, quint8 kind)
{
    if (name.isEmpty())
        return;
    int state = 0;
    for (QChar c : name) {
        const quint64 key = Key(state, c.unicode());
        if (key == 0) {  // a NUL unit at the root: never part of an area name worth matching
            return;
        }
        // Must come before the slot is computed, since Grow moves every key. The first table
        // doubles once 32768 states exist.
        if (quint64(StateCount) * 2 >= SlotKeys.size())
            Grow();
        quint64 slot = Hash(key) & SlotMask;
        while (SlotKeys[slot] && SlotKeys[slot] != key)
            slot = (slot + 1) & SlotMask;
        if (!SlotKeys[slot]) {
            SlotKeys[slot] = key;
            // The new state's number and its TerminalHead entry are added together, so the number
            // is a valid index into that vector.
            SlotStates[slot] = StateCount++;
            TerminalHead.push_back(-1);
        }
        state = SlotStates[slot];
    }
    const int head = TerminalHead[state];
    // Looking at the newest terminal is enough, because Build adds all names of one node in a row.
    // A two-character full name is its own derived short name, and both kinds then merge into one
    // terminal.
    if (head >= 0 && Terminals[head].Node == node) {
        Terminals[head].Kinds |= kind;
        return;
    }
    Terminals.push_back({node, kind, head});
    TerminalHead[state] = int(Terminals.size()) - 1;
}

int TAreaIndex::StateOf(QStringView name) const
{
    int state = 0;
    for (QChar c : name) {
        state = Next(state, c.unicode());
        if (state < 0)
            return -1;
    }
    return state;
}

bool TAreaIndex::HasName(QStringView name, quint8 kind) const
{
    // An empty name would stop at the root state, which spells nothing, so it is turned away
    // first.
    const int state = name.isEmpty() ? -1 : StateOf(name);
    if (state < 0)
        return false;
    for (int t = TerminalHead[state]; t >= 0; t = Terminals[t].Next)
        if (Terminals[t].Kinds & kind)
            return true;
    return false;
}

// Expects a freshly made index, since it appends to the vectors without clearing them. The first
// pass numbers the nodes, the second enters their names.
void TAreaIndex::Build(const TAreaItemPtr &root)
{
    Root = root;
    TerminalHead.reserve(1 << 18);
    TerminalHead.push_back(-1);
    Terminals.reserve(1 << 17);
    Grow();
    // Depth-first order, each node's children listed right after it is numbered.
    std::vector<std::pair<TAreaItem *, int>> stack;
    Nodes.push_back(root.get());
    ParentIds.push_back(-1);
    stack.push_back({root.get(), 0});
    ChildStart.push_back(0);
    ChildCount.push_back(0);
    // All children get consecutive numbers when their parent is taken from the stack. For a root
    // with A and B, where A has A1, the ids are root 0, A 1, B 2 and A1 3, so a parent's id is
    // smaller than its children's.
    while (!stack.empty()) {
        auto [item, id] = stack.back();
        stack.pop_back();
        const auto &children = item->Items();
        ChildStart[id] = int(ChildIds.size());
        ChildCount[id] = int(children.size());
        for (const TAreaItemPtr &child : children) {
            const int childId = int(Nodes.size());
            Nodes.push_back(child.get());
            ParentIds.push_back(id);
            ChildStart.push_back(0);
            ChildCount.push_back(0);
            ChildIds.push_back(childId);
        }
        // Pushed in reverse so that the first child is taken next.
        for (int k = int(children.size()) - 1; k >= 0; --k)
            stack.push_back({children[k].get(), ChildIds[ChildStart[id] + k]});
    }
    for (int id = 0; id < int(Nodes.size()); ++id) {
        TAreaItem *item = Nodes[id];
        AddName(item->GetFullName(), id, nkFull);
        // Asking for the short name also computes it when it is still missing, so indexing
        // prepares the whole tree for scoring.
        AddName(item->GetShortName(), id, nkShort);
        for (const QString &alias : item->AliasList())
            AddName(alias, id, nkAlias);
    }
}

// Returns the cached index while root and generation are unchanged, and builds a new one
// otherwise. The caller's shared pointer keeps its index alive even if another thread replaces the
// cached one.
std::shared_ptr<const TAreaIndex> IndexOf(const TAreaItemPtr &root)
{
    static std::mutex lock;
    static std::shared_ptr<const TAreaIndex> cached;
    // Read before the build: a change counted while building gives the index an outdated number,
    // and the next call builds again.
    const quint64 generation = TAreaItem::Generation();
    {
        std::lock_guard<std::mutex> guard(lock);
        if (cached && cached->Root == root && cached->Generation == generation)
            return cached;
    }
    // Built without the lock, so other threads are not held up. Two threads may build at the same
    // time; the later one to finish stays cached.
    auto index = std::make_shared<TAreaIndex>();
    index->Generation = generation;
    index->Build(root);
    std::lock_guard<std::mutex> guard(lock);
    cached = index;
    return index;
}

// One address scoring: candidates live in a pool and refer to their best sub-candidate.
class TAddrScorer {
public:
    // Keeps references to both arguments, so they must outlive the scorer.
    TAddrScorer(const TAreaIndex &index, const QString &addr) : FIndex(index), FAddr(addr) {}

    TAreaLookupResults Run();

private:
    struct TCandidate {
        int Node;
        // 64 bits wide because each level multiplies the score by 11.
        qint64 Score;
        qsizetype Detail;  // start of DetailAddr in the address; -1 when empty
        int First;         // best sub-candidate, -1 when none
        int Place;         // index among its parent's children
    };

    void MarkNamedAreas();
    // Scores the children of a node against the address from a position; answers the best
    // candidate, -1 when none, and leaves the sorted candidates at the end of FList.
    int ScoreChildren(int node, qsizetype from);
    void SortRange(int lo, int hi);
    void OrderCandidates(size_t base, int count);
    qint64 ScoreOf(int candidate) const { return FPool[candidate].Score; }

    const TAreaIndex &FIndex;
    const QString &FAddr;
    // Where the last name of a node's subtree starts in the address; -1 when none occurs.
    int LastStart(int id) const { return FStamps[id] == FStamp ? FLastStarts[id] : -1; }
    quint32 *FStamps = nullptr;
    int *FLastStarts = nullptr;
    quint32 FStamp = 0;
    // Candidates are referred to by index, as pointers into the pool would break when a deeper
    // pass makes it grow.
    std::vector<TCandidate> FPool;
    std::vector<int> FList;
};

// Runs the trie from every position of the address and marks each area whose name is found,
// together with its ancestors. ScoreChildren can then skip whole subtrees by looking at one
// number.
void TAddrScorer::MarkNamedAreas()
{
    // Per thread and reused between calls: a node's mark is valid only under the current stamp.
    thread_local std::vector<quint32> stamps;
    thread_local std::vector<int> lastStarts;
    thread_local quint32 stamp = 0;
    // Fresh entries hold stamp 0, which is never current because the stamp is raised before use.
    // Arrays already large enough are kept, whatever tree they served before.
    if (stamps.size() < FIndex.Nodes.size()) {
        stamps.assign(FIndex.Nodes.size(), 0);
        lastStarts.assign(FIndex.Nodes.size(), -1);
    }
    // When the counter wraps to 0, old marks could look current again, so all are cleared and
    // counting restarts at 1.
    if (++stamp == 0) {
        std::fill(stamps.begin(), stamps.end(), 0);
        stamp = 1;
    }
    FStamps = stamps.data();
    FLastStarts = lastStarts.data();
    FStamp = stamp;
    // From the last start backwards, so that the first mark of a node is its latest occurrence.
    const qsizetype n = FAddr.size();
    // With a province's name at 0 and its city's at 3, start 3 marks the city and, by climbing,
    // the province with 3. At start 0 the province already has its mark and keeps 3, the last
    // start in its subtree.
    for (qsizetype start = n - 1; start >= 0; --start) {
        int state = 0;
        for (qsizetype i = start; i < n; ++i) {
            state = FIndex.Next(state, FAddr[i].unicode());
            if (state < 0)
                break;
            for (int t = FIndex.TerminalHead[state]; t >= 0; t = FIndex.Terminals[t].Next) {
                // The climb can stop at a marked ancestor: everything above it was marked along
                // with it.
                for (int id = FIndex.Terminals[t].Node; id >= 0 && FStamps[id] != FStamp;
                     id = FIndex.ParentIds[id]) {
                    FStamps[id] = FStamp;
                    FLastStarts[id] = int(start);
                }
            }
        }
    }
}

// A descending quicksort that is not stable, so equal scores end up where its swaps leave them.
// Their order decides which result comes first, so replacing it with another sort can change which
// area ByAddr returns.
void TAddrScorer::SortRange(int lo, int hi)
{
    std::vector<int> &list = FList;
    if (list.empty() || hi <= lo)
        return;
    int i;
    do {
        i = lo;
        int j = hi;
        // The middle position, not its value: after a swap the scans compare with whatever stands
        // there now.
        const int p = lo + (hi - lo) / 2;
        do {
            while (i < hi && ScoreOf(list[i]) > ScoreOf(list[p]))
                ++i;
            while (j > lo && ScoreOf(list[j]) < ScoreOf(list[p]))
                --j;
            if (i <= j) {
                if (i != j)
                    std::swap(list[i], list[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (lo < j)
            SortRange(lo, j);
        lo = i;
    } while (i < hi);
}

// Each child scores by how early its name stands and how long it is, and its best sub-candidate is
// added below it. With 10 characters left, a full name of 3 at the start gives 100 * 10 + 3 =
// 1003; a child whose 3-character name follows directly gives 100 * 7 + 3 = 703, and the two make
// 11 * 1003 + 703 = 11736. The factor 11 lets the upper level outweigh the lower one.
int TAddrScorer::ScoreChildren(int node, qsizetype from)
{
    // The candidates of this pass sit at FList[base, base + count); deeper passes use the space
    // after them and give it back before the next child is scored.
    // Children whose names (and whose descendants' names) do not occur in the address score 0; only
    // the others are scored and kept here, with their place among the children.
    const int count = FIndex.ChildCount[node];
    const int *childIds = FIndex.ChildIds.data() + FIndex.ChildStart[node];
    const size_t base = FList.size();
    const QStringView text = QStringView(FAddr).mid(from);
    const qint64 n = text.size();
    for (int k = 0; k < count; ++k) {
        const int child = childIds[k];
        // An unmarked area answers -1, which is below any valid position, so it is skipped by the
        // same test.
        if (LastStart(child) < from)
            continue;  // no name of it or below it occurs in this part of the address
        const int candidate = int(FPool.size());
        FPool.push_back({child, 0, -1, -1, k});
        FList.push_back(candidate);
        // Taken after the candidate itself was listed, so cutting back to it removes only what
        // deeper passes added.
        const size_t mark = FList.size();
        const TAreaItem *item = FIndex.Nodes[child];
        const qsizetype fullLength = item->FullNameRef().size();
        qsizetype cursor = 0;
        qint64 score = 0;
        qsizetype detail = -1;
        quint8 levels = 0;
        const int startLength = item->StartWith(text);
        if (startLength > 0) {
            cursor = startLength;
            // A full name already contains its level word. After a short name or an alias the word
            // may follow separately and is stepped over, so that it does not land in the detail
            // address.
            if (startLength != fullLength)
                cursor += SkipLevelWord(text.mid(cursor), levels);
            detail = from + cursor;
            // A match at the start has no text before it, so all n remaining characters count.
            score = 100 * n + startLength;
        } else {
            int length = 0;
            const qsizetype pos = item->InAddr(text, length);
            if (pos >= 0) {
                const qint64 rest = n - pos;
                cursor = pos + length;
                if (length == fullLength) {
                    score = 100 * rest + length;
                    detail = from + cursor;
                } else {
                    const int wordLength = SkipLevelWord(text.mid(cursor), levels);
                    if (wordLength > 0) {
                        // With 8 characters from the match to the end and a name of 2, a level
                        // word that suits the area gives 802 and one of another level gives 82.
                        score = (levels & LevelBit(item->GetLevel())) ? 100 * rest + length
                                                                       : 10 * rest + length;
                        // The detail keeps the text from the start of this part, including what
                        // stands before the name; after a full name it begins behind the name.
                        detail = from;
                        cursor += wordLength;
                    } else {
                        // A bare short name inside the text may be chance, so the children are
                        // tried from the same position first. If one fits, its score is taken over
                        // unchanged and the bare name adds nothing.
                        const int first = ScoreChildren(child, from);
                        FList.resize(mark);
                        if (first >= 0) {
                            FPool[candidate].First = first;
                            FPool[candidate].Score = FPool[first].Score;
                            continue;
                        }
                        // The weakest match: 8 characters to the end and a name of 2 give 10 * 4 +
                        // 2 = 42.
                        score = 10 * (rest / 2) + length;
                        detail = from;
                    }
                }
            }
        }
        // Children are looked for only behind the text this area used up. If the area was not
        // found, cursor and score are 0, so an address that leaves out the province still reaches
        // the city and passes the city's score up.
        const int first = ScoreChildren(child, from + cursor);
        FList.resize(mark);
        if (first >= 0) {
            score = 11 * score + FPool[first].Score;
            FPool[candidate].First = first;
        }
        FPool[candidate].Score = score;
        FPool[candidate].Detail = detail;
    }
    OrderCandidates(base, count);
    return FList.size() > base ? FList[base] : -1;
}

void TAddrScorer::OrderCandidates(size_t base, int count)
{
    // Candidates of 1 or less are cut after the sort. Among the others, distinct scores fix their
    // order whatever the sort does; only equal scores depend on where the sort moves them, and then
    // the sort runs over the whole list of children as it stands.
    size_t kept = base;
    for (size_t i = base; i < FList.size(); ++i)
        if (ScoreOf(FList[i]) > 1)
            FList[kept++] = FList[i];
    FList.resize(kept);
    auto byScore = [this](int a, int b) { return ScoreOf(a) > ScoreOf(b); };
    std::sort(FList.begin() + qsizetype(base), FList.end(), byScore);
    bool tie = false;
    for (size_t i = base + 1; i < FList.size() && !tie; ++i)
        tie = ScoreOf(FList[i]) == ScoreOf(FList[i - 1]);
    if (!tie)
        return;
    std::vector<int> held(FList.begin() + qsizetype(base), FList.end());
    FList.resize(base);
    // Rebuilds the full list of children in their own order, with score-0 fillers for those never
    // scored, because the swaps of SortRange depend on every entry. With 5 children and a tie
    // between places 1 and 3, the list is filler, 1, filler, 3, filler.
    std::vector<int> places(size_t(count), -1);
    for (int candidate : held)
        places[size_t(FPool[candidate].Place)] = candidate;
    for (int k = 0; k < count; ++k) {
        if (places[size_t(k)] < 0) {
            places[size_t(k)] = int(FPool.size());
            FPool.push_back({-1, 0, -1, -1, k});
        }
        FList.push_back(places[size_t(k)]);
    }
    SortRange(int(base), int(base) + count - 1);
    // Cuts the fillers again. They sort behind the kept candidates and must not stay, since their
    // node is -1.
    size_t end = base;
    while (end < FList.size() && ScoreOf(FList[end]) > 1)
        ++end;
    FList.resize(end);
}

TAreaLookupResults TAddrScorer::Run()
{
    TAreaLookupResults results;
    if (FAddr.isEmpty() || FIndex.Nodes.empty())
        return results;
    MarkNamedAreas();
    FPool.reserve(1024);
    FList.reserve(4096);
    if (ScoreChildren(0, 0) < 0)
        return results;
    // After the pass FList holds exactly the sorted candidates of the top level.
    const std::vector<int> top = FList;
    const qint64 best = FPool[top.front()].Score;
    // Returns every top-level candidate that shares the best score, so an ambiguous address gives
    // several results.
    for (int candidate : top) {
        if (FPool[candidate].Score != best)
            break;
        // The answer is the most detailed area on the best path: First is followed down until no
        // sub-candidate remains, and the detail address comes from that last one.
        int deepest = candidate;
        while (FPool[deepest].First >= 0)
            deepest = FPool[deepest].First;
        TAreaLookupResult result;
        // Long texts can exceed the 32-bit range of the record; the ranking above used 64 bits.
        result.Score = int(std::min<qint64>(best, std::numeric_limits<int>::max()));
        result.Item = FIndex.Nodes[FPool[deepest].Node]->Self();
        if (FPool[deepest].Detail >= 0)
            result.DetailAddr = RemoveAddrSpaces(QStringView(FAddr).mid(FPool[deepest].Detail));
        results.push_back(std::move(result));
    }
    return results;
}

// Starts with the item itself and climbs to the nearest area whose level is in the mask; empty for
// a null item or when no such area lies above.
QString FindUp(const IAreaItemPtr &item, quint8 levels)
{
    for (IAreaItemPtr area = item; area; area = area->GetParent())
        if (levels & LevelBit(area->GetLevel()))
            return area->GetFullName();
    return QString();
}

}  // namespace

QString FoldHalfWidth(QStringView text)
{
    // The contents start undefined, so each branch of the loop must write its position. The length
    // stays the same because every character maps to one character.
    QString out(text.size(), Qt::Uninitialized);
    QChar *d = out.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        // The ideographic space lies outside the shifted range and needs its own case. Inside the
        // range a fixed offset applies: 0xFF11, the full-width 1, becomes 0x31.
        if (u == 0x3000)
            d[i] = QChar(u' ');
        else if (u >= 0xFF01 && u <= 0xFF5E)
            d[i] = QChar(char16_t(u - 0xFF01 + 0x21));
        else
            d[i] = text[i];
    }
    return out;
}

// ---- TAreaLookupResult

QString TAreaLookupResult::GetCountry() const { return QStringLiteral("中国"); }
QString TAreaLookupResult::GetProvince() const { return FindUp(Item, KProvince); }
// The mask includes the province, so a county directly below a province reports the province's
// name as its city.
QString TAreaLookupResult::GetCity() const { return FindUp(Item, quint8(KProvince | KCity)); }
QString TAreaLookupResult::GetCounty() const { return FindUp(Item, KCounty); }
QString TAreaLookupResult::GetTownship() const { return FindUp(Item, KTownship); }
QString TAreaLookupResult::GetVillage() const { return FindUp(Item, KVillage); }

// ---- building

TAreaItem::TAreaItem(const QString &code) : FCode(code), FLevel(LevelOfCode(code)) {}

// Works only for an item owned by a shared_ptr, so items must be made with Create or make_shared,
// not on the stack.
TAreaItemPtr TAreaItem::Self() const
{
    return std::dynamic_pointer_cast<TAreaItem>(std::const_pointer_cast<IInterface>(shared_from_this()));
}

TAreaItem::~TAreaItem()
{
    // Children are released iteratively so that a deep chain cannot exhaust the stack.
    std::vector<TAreaItemPtr> pending = std::move(FItems);
    while (!pending.empty()) {
        TAreaItemPtr item = std::move(pending.back());
        pending.pop_back();
        // Only a sole owner takes the children over; a subtree still held elsewhere stays whole.
        // The moved-from entries left behind are null, and a null pointer's count of 0 makes this
        // test skip them.
        if (item.use_count() == 1)
            for (TAreaItemPtr &child : item->FItems)
                pending.push_back(std::move(child));
    }
}

TAreaItemPtr TAreaItem::Create(const QString &code) { return std::make_shared<TAreaItem>(code); }

// The level is 1 plus the number of digit pairs left after trailing zero pairs are cut: "220000"
// gives 2, "220400" gives 3 and "220402" gives 4. "220402100" gives 1 + 9 / 2 = 5, while
// "220402000" is treated as "220402".
TAreaItemLevel TAreaItem::LevelOfCode(const QString &code)
{
    if (code.isEmpty())
        return ailUnknown;
    // Below the county the code grows by three digits a level: a township such as 220402100 must not
    // lose its "00" and pass for a county; a tail of zeros only means the county itself.
    if (code.size() > 6) {
        if (AllZeroFrom(code, 6))
            return LevelOfCode(code.left(6));
        return TAreaItemLevel(std::min<qsizetype>(1 + code.size() / 2, 255));
    }
    qsizetype n = code.size();
    // Zeros go in pairs only, so "100000" keeps its "10" and gives level 2.
    while (n >= 2 && code[n - 1] == u'0' && code[n - 2] == u'0')
        n -= 2;
    return TAreaItemLevel(std::min<qsizetype>(1 + n / 2, 255));
}

quint64 TAreaItem::Generation() { return GGeneration.load(std::memory_order_acquire); }
void TAreaItem::Touch() { GGeneration.fetch_add(1, std::memory_order_acq_rel); }

// Neither clears the child's parent nor counts a change; Add does both after calling it.
void TAreaItem::Detach(TAreaItem *child)
{
    auto it = std::find_if(FItems.begin(), FItems.end(),
                           [child](const TAreaItemPtr &item) { return item.get() == child; });
    if (it != FItems.end())
        FItems.erase(it);
}

// Moves the item here from its former parent, so an area never stands in two lists. Returns its
// new index, or -1 for null or for the area itself.
int TAreaItem::Add(const TAreaItemPtr &item)
{
    Q_ASSERT(item && item.get() != this);
    if (!item || item.get() == this)
        return -1;
    TAreaItemPtr keep = item;
    if (TAreaItemPtr old = item->FParent.lock())
        old->Detach(item.get());
    item->FParent = Self();
    FItems.push_back(item);
    // This code gets a fixed short name. Setting it marks the name as ready, so TrimArea is not
    // asked for one.
    if (item->FCode == QLatin1String("220721"))
        item->SetShortName(QStringLiteral("前郭"));
    Touch();
    return int(FItems.size()) - 1;
}

TAreaItemPtr TAreaItem::Add(const QString &code, const QString &name, TAreaItemLevel level)
{
    auto item = std::make_shared<TAreaItem>(code);
    item->FFullName = name;
    // The given level replaces the one the constructor derived from the code. Name and level are
    // set before the item is attached, so the single Touch in Add covers them.
    item->FLevel = level;
    Add(item);
    return item;
}

void TAreaItem::AddAlias(const QString &name)
{
    FAliasList.append(name);
    Touch();
}

void TAreaItem::Clear()
{
    // Children may still be held elsewhere and must not go on naming this area as their parent.
    for (const TAreaItemPtr &item : FItems)
        item->FParent.reset();
    FItems.clear();
    Touch();
}

void TAreaItem::Delete(int index)
{
    if (index < 0 || index >= GetCount())
        throw std::out_of_range("area item index out of range");
    FItems[index]->FParent.reset();
    FItems.erase(FItems.begin() + index);
    Touch();
}

// Stable, so children with equal codes keep their order. Counts as a change because child order is
// part of the index and can decide between equal scores.
void TAreaItem::Sort()
{
    std::stable_sort(FItems.begin(), FItems.end(), [](const TAreaItemPtr &a, const TAreaItemPtr &b) {
        return QString::compare(a->FCode, b->FCode, Qt::CaseSensitive) < 0;
    });
    Touch();
}

void TAreaItem::SetShortName(const QString &name)
{
    std::lock_guard<std::mutex> guard(ShortNameLock());
    FShortName = name;
    // An empty name clears the flag, and the next reader derives the short name from the full name
    // again.
    FShortNameReady.store(!name.isEmpty(), std::memory_order_release);
    Touch();
}

// The index holds no zip codes, so no change is counted.
void TAreaItem::SetZipCode(const QString &zip) { FZipCode = zip; }

void TAreaItem::SetFullName(const QString &name)
{
    FFullName = name;
    Touch();
}

TAreaItemPtr TAreaItem::Root()
{
    std::lock_guard<std::mutex> guard(RootLock());
    return RootSlot();
}

void TAreaItem::SetRoot(const TAreaItemPtr &item)
{
    // Receives the former root so that its tree, if nobody else holds it, is destroyed after the
    // lock is released.
    TAreaItemPtr old;
    {
        std::lock_guard<std::mutex> guard(RootLock());
        old = std::move(RootSlot());
        RootSlot() = item ? item : std::make_shared<TAreaItem>();
    }
    Touch();
}

IAreaItemPtr AreaRoot() { return TAreaItem::Root(); }

// ---- reading

QString TAreaItem::GetShortName() const { return ShortNameRef(); }

// The flag is tested without the lock first, then again under it, since another thread may have
// computed the name meanwhile. It is set after the text is written, so a reader who sees it set
// also sees the finished name.
const QString &TAreaItem::ShortNameRef() const
{
    if (FShortNameReady.load(std::memory_order_acquire))
        return FShortName;
    std::lock_guard<std::mutex> guard(ShortNameLock());
    if (!FShortNameReady.load(std::memory_order_relaxed)) {
        FShortName = TrimArea(FFullName, false);
        FShortNameReady.store(true, std::memory_order_release);
    }
    return FShortName;
}

TAreaItemPtr TAreaItem::GetItemsEx(int index) const
{
    if (index < 0 || index >= GetCount())
        throw std::out_of_range("area item index out of range");
    return FItems[index];
}

IAreaItemPtr TAreaItem::GetItems(int index) const { return GetItemsEx(index); }

QString TAreaItem::GetAliasNames(int index) const
{
    if (index < 0 || index >= FAliasList.size())
        throw std::out_of_range("area alias index out of range");
    return FAliasList[index];
}

bool TAreaItem::IsAliasName(const QString &name) const { return FAliasList.contains(name); }

// Climbs to the root and puts each name in front, so the path reads from the largest area down.
QString TAreaItem::ToString() const
{
    QString path = FFullName;
    for (TAreaItemPtr p = Parent(); p; p = p->Parent())
        path.prepend(p->FFullName);
    return path;
}

// The full name is tried before the shorter forms. Otherwise "长春市" would match as "长春" and its
// last character would stay in the address.
int TAreaItem::StartWith(QStringView addr) const
{
    if (!FFullName.isEmpty() && addr.startsWith(FFullName))
        return int(FFullName.size());
    const QString &shortName = ShortNameRef();
    if (!shortName.isEmpty() && addr.startsWith(shortName))
        return int(shortName.size());
    for (const QString &alias : FAliasList)
        if (!alias.isEmpty() && addr.startsWith(alias))
            return int(alias.size());
    return 0;
}

// The full name wins wherever it stands, even when the short name occurs earlier; aliases are
// tried last, in list order. Returns the position and sets length, or -1 with length 0.
qsizetype TAreaItem::InAddr(QStringView addr, int &length) const
{
    length = 0;
    qsizetype pos = FFullName.isEmpty() ? -1 : addr.indexOf(FFullName);
    if (pos >= 0) {
        length = int(FFullName.size());
        return pos;
    }
    const QString &shortName = ShortNameRef();
    if (!shortName.isEmpty() && (pos = addr.indexOf(shortName)) >= 0) {
        length = int(shortName.size());
        return pos;
    }
    for (const QString &alias : FAliasList) {
        if (!alias.isEmpty() && (pos = addr.indexOf(alias)) >= 0) {
            length = int(alias.size());
            return pos;
        }
    }
    return -1;
}

// ---- lookups

TAreaItemPtr TAreaItem::Find(const QString &rawCode, bool retain) const
{
    // Full-width digits are folded first, so a code typed that way is found as well.
    const QString code = FoldHalfWidth(rawCode);
    TAreaItemPtr self = Self();
    if (FCode == code)
        return self;
    TAreaItemPtr node = self;
    // If only zeros follow the digits shared with this area's code, the target is an ancestor.
    // From 220402 to 220000 the shared part is "220" and "000" remains, so the search climbs
    // through 220400 to 220000 and stops below a root with an empty code.
    if (AllZeroFrom(code, CommonPrefix(code, FCode))) {
        for (TAreaItemPtr p = node->Parent(); p && AllZeroFrom(code, CommonPrefix(code, p->FCode));
             p = node->Parent())
            node = p;
    } else {
        // Depth-first towards the child that shares the longest code prefix.
        std::function<TAreaItemPtr(const TAreaItemPtr &)> down = [&](const TAreaItemPtr &x) {
            // Only a child that shares more digits than its parent is entered. For 220402 below
            // 220000, the child 220100 shares no more than 3 and is passed over, while 220400
            // shares 4. The search starts at this area, so a code from another branch is not
            // found.
            qsizetype best = CommonPrefix(code, x->FCode);
            TAreaItemPtr found = x;
            for (const TAreaItemPtr &child : x->FItems) {
                const qsizetype prefix = CommonPrefix(code, child->FCode);
                if (prefix > best) {
                    found = down(child);
                    best = prefix;
                }
            }
            return found;
        };
        node = down(node);
    }
    // With retain the closest area reached is returned instead of nothing.
    if (node->FCode != code && !retain)
        return nullptr;
    return node;
}

IAreaItemPtr TAreaItem::ByCode(const QString &code) const { return Find(code, false); }

// Looks at direct children only. Each child is tested by full name, then by short name against the
// given and the trimmed form, so "长春" and "长春市" both find the same area; the first child that fits
// wins.
TAreaItemPtr TAreaItem::ChildByName(const QString &name) const
{
    if (name.isEmpty())
        return nullptr;
    const QString trimmed = TrimArea(name, false);
    for (const TAreaItemPtr &child : FItems) {
        if (child->FFullName == name)
            return child;
        const QString shortName = child->GetShortName();
        if (shortName == name || shortName == trimmed)
            return child;
    }
    return nullptr;
}

IAreaItemPtr TAreaItem::ByName(const QString &name) const { return ChildByName(name); }

// Scores the address over the whole tree under Root(), not just below this area, and takes the
// first of the best results.
IAreaItemPtr TAreaItem::ByAddr(const QString &addr) const
{
    const TAreaLookupResults results = FindByAddr(addr);
    return results.empty() ? nullptr : results.front().Item;
}

IAreaItemPtr TAreaItem::ByCountry(const QString &name) const
{
    if (name == QStringLiteral("中国") || name == QStringLiteral("中华人民共和国"))
        return AreaRoot();
    return nullptr;
}

IAreaItemPtr TAreaItem::ByProvince(const QString &province) const { return Root()->ChildByName(province); }

IAreaItemPtr TAreaItem::ByCity(const QString &province, const QString &city, bool retain) const
{
    IAreaItemPtr prov = ByProvince(province);
    if (!prov)
        return nullptr;
    IAreaItemPtr found = prov->ByName(city);
    // When province and city have the same name and no such city exists below, the province itself
    // serves as the city, even without retain.
    if (!found && (retain || province == city))
        return prov;
    return found;
}

// The city is looked up without retain, so only the last step may fall back to its parent. An
// empty county asks for the city itself and returns it.
IAreaItemPtr TAreaItem::ByCounty(const QString &province, const QString &city, const QString &county,
                                 bool retain) const
{
    IAreaItemPtr c = ByCity(province, city, false);
    if (!c)
        return nullptr;
    if (county.isEmpty())
        return c;
    if (c->GetCount() > 0) {
        IAreaItemPtr found = c->ByName(county);
        return found || !retain ? found : c;
    }
    return retain ? c : nullptr;
}

IAreaItemPtr TAreaItem::ByTownship(const QString &province, const QString &city, const QString &county,
                                   const QString &township, bool retain) const
{
    // Passing false keeps an unknown county from turning into its city, where the township would
    // then be sought.
    IAreaItemPtr c = ByCounty(province, city, county, false);
    if (!c)
        return nullptr;
    if (township.isEmpty())
        return c;
    IAreaItemPtr found = c->ByName(township);
    return found || !retain ? found : c;
}

IAreaItemPtr TAreaItem::ByVillage(const QString &province, const QString &city, const QString &county,
                                  const QString &township, const QString &village, bool retain) const
{
    IAreaItemPtr t = ByTownship(province, city, county, township, false);
    if (!t)
        return nullptr;
    if (village.isEmpty())
        return t;
    IAreaItemPtr found = t->ByName(village);
    return found || !retain ? found : t;
}

// Makes sure the areas above a code exist and returns the direct parent. For "220402" it finds or
// creates "220000" and "220400" and returns the latter; the area "220402" itself is not created. A
// code of odd length or shorter than 4 gives nullptr.
IAreaItemPtr TAreaItem::ForceAreas(const QString &code)
{
    const qsizetype n = code.size();
    TAreaItemPtr current = Self();
    while (TAreaItemPtr p = current->Parent())
        current = p;
    qsizetype lastK = 0;
    for (qsizetype k = 2; k < n; k += 2) {
        // Shorter parts are filled with zeros to the length of the whole code, the form in which
        // codes are stored here.
        const QString part = code.left(k).leftJustified(n, u'0');
        if (TAreaItemPtr found = current->Find(part, false)) {
            current = found;
        } else {
            // A created area has a code and the level derived from it, but no name yet.
            TAreaItemPtr created = Create(part);
            current->Add(created);
            current = created;
        }
        lastK = k;
    }
    if (n % 2 == 0 && n >= 4 && lastK == n - 2)
        return current;
    return nullptr;
}

// Walks upward once, from village to province, and writes each level's full name, or an empty text
// where the path has no area of that level.
bool TAreaItem::Decode(QString &province, QString &city, QString &county, QString &township,
                       QString &village) const
{
    TAreaItemPtr cursor = Self();
    QString *outputs[] = {&village, &township, &county, &city, &province};
    const TAreaItemLevel levels[] = {ailVillage, ailTownship, ailCounty, ailCity, ailProvince};
    for (int i = 0; i < 5; ++i) {
        // Relies on deeper levels having larger values: the cursor climbs only while it is below
        // the wanted level, so a skipped level does not lose the ones above.
        while (cursor && cursor->FLevel > levels[i] && cursor->Parent())
            cursor = cursor->Parent();
        *outputs[i] = cursor && cursor->FLevel == levels[i] ? cursor->FFullName : QString();
    }
    // For a county directly below a province, the county's name also fills the city.
    if (!province.isEmpty() && city.isEmpty())
        city = county;
    return false;
}

TAreaLookupResults TAreaItem::FindByAddr(const QString &addr)
{
    if (addr.isEmpty())
        return {};
    // Held for the whole run, so the index survives if another thread replaces the cached one.
    const std::shared_ptr<const TAreaIndex> index = IndexOf(Root());
    return TAddrScorer(*index, addr).Run();
}

// ---- class functions

QString TAreaItem::TrimArea(const QString &name, bool retainAreaLevel)
{
    QString result = name;
    QString levelWord;
    for (const TSuffixRow &row : KAreaSuffixes) {
        const QStringView suffix = View(row.Suffix);
        // Names of one or two characters are never cut, since too little would remain.
        if (name.size() <= 2 || !name.endsWith(suffix))
            continue;
        // A fitting row without a level word ends the search with the name untouched, before the
        // plain "旗" row can cut it.
        if (!row.LevelWord)
            break;
        levelWord = QString::fromUtf16(row.LevelWord);
        result = name.left(name.size() - suffix.size());
        // The name consists of the suffix alone: "高新技术产业开发区" becomes "高新区" instead of an empty
        // text.
        if (result.isEmpty()) {
            result = levelWord;
        } else if (suffix.startsWith(u"自治") || result.endsWith(u"族")) {
            // Repeated because several peoples can stand in a row: "积石山保安族东乡族撒拉族" loses one name
            // in each round until "积石山" is left.
            bool again = true;
            while (again) {
                again = false;
                for (const char16_t *ethnic : KEthnicNames) {
                    const QStringView whole = View(ethnic);
                    const QStringView stem = whole.left(whole.size() - 1);
                    if (result.endsWith(whole)) {
                        // Cut only when something remains in front: "回族自治县" gives "回族", not an
                        // empty text.
                        if (result.size() > whole.size()) {
                            result.chop(whole.size());
                            again = result.endsWith(u"族");
                        }
                        break;
                    }
                    if (result.endsWith(stem)) {
                        if (result.size() > whole.size()) {
                            result.chop(stem.size());
                            again = result.endsWith(u"族");
                        }
                        break;
                    }
                }
            }
        }
        break;
    }
    // With the level kept, "广西壮族自治区" becomes "广西自治区". The test avoids doubling the word when the
    // result already is that word or ends with it.
    if (retainAreaLevel && !result.endsWith(levelWord))
        result += levelWord;
    return result;
}

// Accepts a name that matches an area anywhere in the tree, as a full name, an alias or, after
// trimming, a short name.
bool TAreaItem::IsAreaName(const QString &name)
{
    if (name.isEmpty())
        return false;
    const std::shared_ptr<const TAreaIndex> index = IndexOf(Root());
    return index->HasName(TrimArea(name, false), TAreaIndex::nkShort) ||
           index->HasName(name, TAreaIndex::nkFull) || index->HasName(name, TAreaIndex::nkAlias);
}

QString TAreaItem::TrimAddress(const QString &address, const QString &province, const QString &city,
                               const QString &county, const QString &township, const QString &village,
                               bool deleteSpaces, int passCount)
{
    // Limits the recursion: starting from 0, two passes strip names and a third call returns its
    // text unchanged.
    ++passCount;
    if (passCount > 2)
        return address;
    QString cleaned = deleteSpaces ? FoldHalfWidth(address) : address;
    cleaned.removeIf([](QChar c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
    });
    QString result = cleaned;
    // Counts the levels actually removed at the start. With every level known, or only the
    // township missing, one alone is not enough: with no township, "长春市人民大街1号" comes back whole,
    // while the same text with "吉林省" in front is reduced to "人民大街1号".
    int stripped = 0;

    // Removes one known area's name from the start, trying full name, given name and short name.
    // The longest form goes first so that no level word is left behind.
    auto strip = [&](const QString &name, const TAreaItemPtr &area) {
        const QString fullName = area->GetFullName();
        const QString shortName = area->GetShortName();
        QString tries[3];
        if (name.size() < fullName.size()) {
            tries[0] = fullName;
            tries[1] = name;
        } else {
            tries[0] = name;
            tries[1] = shortName;
        }
        tries[2] = shortName;
        for (const QString &t : tries) {
            if (t.isEmpty() || !result.startsWith(t))
                continue;
            // Repeated, since an address may carry the same name twice in a row.
            while (result.startsWith(t))
                result.remove(0, t.size());
            result = TStrApi::TrimLow(result).toString();
            ++stripped;
            return;
        }
    };
    // For names without an area in the tree: removed exactly as given and not counted in stripped.
    auto drop = [&](const QString &name) {
        if (name.isEmpty())
            return;
        while (result.startsWith(name))
            result.remove(0, name.size());
        result = TStrApi::TrimLow(result).toString();
    };
    // Catches an address that repeats its whole chain of areas after the first one was removed.
    auto secondPass = [&]() {
        return TrimAddress(result, province, city, county, township, village, false, passCount);
    };

    const TAreaItemPtr prov = Root()->ChildByName(province);
    if (!prov)
        return cleaned;
    strip(province, prov);
    const TAreaItemPtr cityArea = prov->ChildByName(city);
    // Below an unknown city no county can be looked up, so the remaining names are dropped as
    // plain texts and the result stands whatever the count.
    if (!cityArea) {
        drop(city);
        drop(county);
        drop(township);
        drop(village);
        return result;
    }
    strip(city, cityArea);
    const TAreaItemPtr countyArea = cityArea->ChildByName(county);
    if (!countyArea) {
        drop(county);
        drop(township);
        drop(village);
        return result;
    }
    strip(county, countyArea);
    const TAreaItemPtr townshipArea = countyArea->ChildByName(township);
    if (!townshipArea) {
        drop(township);
        drop(village);
        if (stripped >= 2)
            return secondPass();
        return stripped == 1 ? cleaned : result;
    }
    strip(township, townshipArea);
    return stripped >= 2 ? secondPass() : cleaned;
}

// Puts the areas in front of the detail without repeating those it already begins with. For "吉林省",
// "长春市", "南关区" and the detail "吉林省长春市南关区人民大街1号", the cursor passes each name as it is added and
// only "人民大街1号" is appended at the end.
QString TAreaItem::Merge(const QString &province, const QString &city, const QString &county,
                         const QString &township, const QString &village, const QString &detail,
                         bool ignoreCityIfSameEnding)
{
    QString result;
    qsizetype cursor = 0;
    auto skipAtCursor = [&](const QString &part) {
        if (!part.isEmpty() && QStringView(detail).mid(cursor).startsWith(part))
            cursor += part.size();
    };
    auto append = [&](const QString &part) {
        // A part equal to the end of the result is not added again, as when province and city are
        // both "北京市".
        if (part.isEmpty() || result.endsWith(part))
            return;
        result += part;
        skipAtCursor(part);
    };
    append(province);
    if (!city.isEmpty() && city != QStringLiteral("市辖区") && !county.isEmpty()) {
        // A city and county with the same last character are contracted: "长春市" and "榆树市" give
        // "长春榆树市", or just "榆树市" when ignoreCityIfSameEnding is set. With different endings the
        // city is written in full.
        if (city.back() != county.back())
            append(city);
        else if (ignoreCityIfSameEnding)
            skipAtCursor(city);
        else
            append(city.left(city.size() - 1));
    }
    append(county);
    append(township);
    append(village);
    result += QStringView(detail).mid(cursor);
    return result;
}
