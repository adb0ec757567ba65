/*
 * Tests an intrusive doubly linked list, whose links sit inside the nodes at a byte offset known
 * to the list. Values reads a list in both directions, and Pool owns the nodes of the tests that
 * use it, so linking and unlinking there never touches ownership. The basic tests cover insertion,
 * relinking, removal and node destruction, and a parameterised suite moves runs of nodes from one
 * list to another with Splice. The death tests at the end pin the assertions on misuse and on
 * misaligned addresses.
 */
#include "Base/Rtl/List.h"

#include "tests/TestUtil/DeathPattern.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

struct Node {
    explicit Node(int v = 0) : value(v) {}
    int value;
    TLink<Node> m_link;
    // A second, independent link lets a node be in two lists at once; a list over this field has
    // another link offset than NodeList.
    TLink<Node> m_other;
};

using NodeList = LIST_DECLARE(Node, m_link);

// Values head to tail, checked against the walk tail to head so that both
// directions of the ring agree.
std::vector<int> Values(const NodeList& list) {
    std::vector<int> forward;
    for (Node* n = list.Head(); n; n = list.Next(n))
        forward.push_back(n->value);
    std::vector<int> backward;
    for (Node* n = list.Tail(); n; n = list.Prev(n))
        backward.insert(backward.begin(), n->value);
    // This has to be EXPECT: the ASSERT macros return without a value and do not compile in a
    // function that returns a vector.
    EXPECT_EQ(forward, backward) << "forward and backward walks disagree";
    return forward;
}

// Owns nodes with the values 0 to count - 1. Each node is allocated on its own, so its address,
// and with it the links that point to it, stays fixed while the vector grows.
struct Pool {
    explicit Pool(int count) {
        for (int i = 0; i < count; ++i)
            nodes.push_back(std::make_unique<Node>(i));
    }
    // A negative index gives null, which Link and Splice take as the list's terminator. This lets
    // the splice cases write -1 for it.
    Node* operator[](int i) {
        return i < 0 ? nullptr : nodes[size_t(i)].get();
    }
    std::vector<std::unique_ptr<Node>> nodes;
};

}  // namespace

TEST(ListBasics, EmptyListHasNoEnds) {
    NodeList list;
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Tail(), nullptr);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.LinkOffset(), offsetof(Node, m_link));
}

TEST(ListBasics, LinkPositions) {
    Pool p(5);
    NodeList list;
    // The list grows as 0, then 1 0, then 1 0 2, then 1 3 0 2, and ends as 1 3 0 4 2.
    list.Link(p[0]);                             // default: at the tail
    list.Link(p[1], LIST_LINK_AFTER, nullptr);   // after the terminator: head
    list.Link(p[2], LIST_LINK_BEFORE, nullptr);  // before the terminator: tail
    list.Link(p[3], LIST_LINK_AFTER, p[1]);
    list.Link(p[4], LIST_LINK_BEFORE, p[2]);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 3, 0, 4, 2}));
    EXPECT_EQ(list.Prev(p[1]), nullptr);
    EXPECT_EQ(list.Next(p[2]), nullptr);
    // A link answers for its neighbours without the list, and must give null at either end rather
    // than expose the terminator.
    EXPECT_EQ(p[0]->m_link.Next(), p[4]);
    EXPECT_EQ(p[0]->m_link.Prev(), p[3]);
    EXPECT_EQ(p[1]->m_link.Prev(), nullptr);
    EXPECT_EQ(p[2]->m_link.Next(), nullptr);
}

TEST(ListBasics, RelinkingMovesTheNode) {
    Pool p(3);
    NodeList a, b;
    a.LinkTail(p[0]);
    a.LinkTail(p[1]);
    a.LinkTail(p[2]);
    // p[1] is still in a here. Both lists use m_link, so linking it into b has to take it out of a
    // first.
    b.LinkTail(p[1]);
    EXPECT_EQ(Values(a), (std::vector<int>{0, 2}));
    EXPECT_EQ(Values(b), (std::vector<int>{1}));
    // Within one list too.
    a.LinkHead(p[2]);
    EXPECT_EQ(Values(a), (std::vector<int>{2, 0}));
}

TEST(ListBasics, UnlinkAndDestructionRemoveTheNode) {
    Pool p(3);
    NodeList list;
    for (int i = 0; i < 3; ++i)
        list.LinkTail(p[i]);
    list.Unlink(p[1]);
    EXPECT_FALSE(p[1]->m_link.IsLinked());
    EXPECT_EQ(Values(list), (std::vector<int>{0, 2}));
    // Unlinking an unlinked node changes nothing.
    list.Unlink(p[1]);
    p[1]->m_link.Unlink();
    EXPECT_EQ(Values(list), (std::vector<int>{0, 2}));
    // A node's destructor takes it out of its list.
    p.nodes[0].reset();
    EXPECT_EQ(Values(list), (std::vector<int>{2}));
    // This was the last node, so both ends must fall back to null.
    p.nodes[2].reset();
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Tail(), nullptr);
}

TEST(ListBasics, OneNodeInTwoLists) {
    Pool p(3);
    NodeList first;
    TList<Node> second(&Node::m_other);
    for (int i = 0; i < 3; ++i) {
        first.LinkTail(p[i]);
        second.LinkHead(p[i]);
    }
    EXPECT_EQ(Values(first), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(second.Head(), p[2]);
    EXPECT_EQ(second.Next(p[2]), p[1]);
    // Leaving one list must not disturb the node's other link: p[1] still follows p[2] in second.
    first.Unlink(p[1]);
    EXPECT_EQ(second.Next(p[2]), p[1]);
    EXPECT_TRUE(p[1]->m_other.IsLinked());
}

TEST(ListBasics, UnlinkAllLeavesNodesReusable) {
    Pool p(3);
    NodeList list;
    for (int i = 0; i < 3; ++i)
        list.LinkTail(p[i]);
    list.UnlinkAll();
    EXPECT_EQ(list.Head(), nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(p[i]->m_link.IsLinked());
        // Even when unlinked, a link must still yield its offset within the node, because
        // insertion asserts on that value.
        EXPECT_EQ(p[i]->m_link.CalcLinkOffset(), offsetof(Node, m_link));
        EXPECT_EQ(p[i]->m_link.Next(), nullptr);
        EXPECT_EQ(p[i]->m_link.Prev(), nullptr);
        p[i]->m_link.Unlink();  // harmless in that state
    }
    list.LinkTail(p[2]);
    list.LinkTail(p[0]);
    EXPECT_EQ(Values(list), (std::vector<int>{2, 0}));
}

TEST(ListBasics, NewDeleteAllAndMove) {
    NodeList list;
    // New links a default-constructed node at the tail, which is why the values later read 0, 1,
    // 2.
    for (int i = 0; i < 3; ++i)
        list.New()->value = i;
    // The target is declared without an offset of its own, so the move must bring the offset along
    // with the nodes.
    TList<Node> moved(std::move(list));
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(moved.LinkOffset(), offsetof(Node, m_link));
    std::vector<int> values;
    for (Node* n : moved)
        values.push_back(n->value);
    EXPECT_EQ(values, (std::vector<int>{0, 1, 2}));
    moved.DeleteAll();  // the leak check of the test run covers the nodes
    EXPECT_EQ(moved.Head(), nullptr);
}

// A list built without an offset can be asked for its head, but needs SetLinkOffset before the
// first insertion.
TEST(ListBasics, LateLinkOffset) {
    Pool p(2);
    TList<Node> list;
    EXPECT_EQ(list.LinkOffset(), LINK_OFFSET_UNINIT);
    EXPECT_EQ(list.Head(), nullptr);
    list.SetLinkOffset(offsetof(Node, m_other));
    list.LinkTail(p[1]);
    list.LinkTail(p[0]);
    EXPECT_EQ(list.Head(), p[1]);
    EXPECT_EQ(list.Tail(), p[0]);
}

// Splice: source holds nodes 0..4, destination nodes 10..12.
struct SpliceCase {
    const char* name;
    // Both bounds are exclusive: 0 and 4 move nodes 1, 2 and 3, while 1 and 2 have nothing between
    // them and move nothing.
    int after, before;  // source bounds (-1: terminator)
    // The side of existing on which the run lands. With the terminator, AFTER means the head and
    // BEFORE the tail.
    int linkType;
    int existing;  // destination node (-1: terminator)
    // Expected values of the two lists after the move, head to tail.
    std::vector<int> dest;
    std::vector<int> source;
};

// Cases print as their name (the default would dump the bytes, pointers included).
void PrintTo(const SpliceCase& c, std::ostream* os) {
    *os << c.name;
}

class ListSplice : public ::testing::TestWithParam<SpliceCase> {};

TEST_P(ListSplice, MovesTheRun) {
    const SpliceCase& c = GetParam();
    // Thirteen nodes make index and value agree for both lists; nodes 5 to 9 stay unlinked.
    Pool p(13);
    NodeList source, dest;
    for (int i = 0; i < 5; ++i)
        source.LinkTail(p[i]);
    for (int i = 10; i < 13; ++i)
        dest.LinkTail(p[i]);
    // RunFromHead, for example, passes null and node 2 as bounds, so 0 and 1 move behind node 10
    // and give 10, 0, 1, 11, 12.
    dest.Splice(&source, p[c.after], p[c.before], c.linkType, p[c.existing]);
    EXPECT_EQ(Values(dest), c.dest);
    EXPECT_EQ(Values(source), c.source);
}

INSTANTIATE_TEST_SUITE_P(
    ListCases, ListSplice,
    ::testing::Values(
        SpliceCase{"AllToTail", -1, -1, LIST_LINK_BEFORE, -1, {10, 11, 12, 0, 1, 2, 3, 4}, {}},
        SpliceCase{"AllToHead", -1, -1, LIST_LINK_AFTER, -1, {0, 1, 2, 3, 4, 10, 11, 12}, {}},
        SpliceCase{"AllAfterMiddle", -1, -1, LIST_LINK_AFTER, 11, {10, 11, 0, 1, 2, 3, 4, 12}, {}},
        SpliceCase{
            "AllBeforeMiddle", -1, -1, LIST_LINK_BEFORE, 11, {10, 0, 1, 2, 3, 4, 11, 12}, {}},
        SpliceCase{"InnerRun", 0, 4, LIST_LINK_BEFORE, -1, {10, 11, 12, 1, 2, 3}, {0, 4}},
        SpliceCase{"RunFromHead", -1, 2, LIST_LINK_AFTER, 10, {10, 0, 1, 11, 12}, {2, 3, 4}},
        SpliceCase{"RunToTail", 2, -1, LIST_LINK_AFTER, 12, {10, 11, 12, 3, 4}, {0, 1, 2}},
        SpliceCase{"SingleNode", 1, 3, LIST_LINK_AFTER, -1, {2, 10, 11, 12}, {0, 1, 3, 4}},
        SpliceCase{"EmptyRun", 1, 2, LIST_LINK_BEFORE, -1, {10, 11, 12}, {0, 1, 2, 3, 4}}),
    [](const ::testing::TestParamInfo<SpliceCase>& c) { return std::string(c.param.name); });

TEST(ListSpliceEdges, EmptySourceAndEmptyDestination) {
    Pool p(2);
    NodeList empty, full;
    full.LinkTail(p[0]);
    full.LinkTail(p[1]);
    full.Splice(&empty);
    EXPECT_EQ(Values(full), (std::vector<int>{0, 1}));
    // Null bounds select the whole source. The target has no nodes, so the run must supply both
    // its head and its tail.
    empty.Splice(&full, nullptr, nullptr, LIST_LINK_AFTER);
    EXPECT_EQ(Values(empty), (std::vector<int>{0, 1}));
    EXPECT_EQ(full.Head(), nullptr);
    EXPECT_EQ(full.Tail(), nullptr);
    // The moved nodes unlink and relink normally afterwards.
    full.LinkTail(p[0]);
    // p[0] was in empty after the splice, so linking it into full removes it here. That works only
    // if the splice joined the run correctly to its new list.
    EXPECT_EQ(Values(empty), (std::vector<int>{1}));
    EXPECT_EQ(Values(full), (std::vector<int>{0}));
}

using ListDeathTest = ::testing::Test;

// EXPECT_DEATH runs its statement in a child process, so list and the pool keep their state from
// one check to the next.
TEST_F(ListDeathTest, Misuse) {
    Pool p(2);
    NodeList list;
    list.LinkTail(p[0]);
    EXPECT_DEATH(list.Link(p[0], LIST_LINK_AFTER, p[0]), Literal("node != existingNode"));
    EXPECT_DEATH(list.Link(p[1], 3, nullptr),
                 Literal("(linkType == LIST_LINK_AFTER) || (linkType == LIST_LINK_BEFORE)"));
    // With nodes linked, a new offset would make the list look for their links in the wrong field.
    EXPECT_DEATH(list.SetLinkOffset(offsetof(Node, m_other)), Literal("!Head()"));
    EXPECT_DEATH(list.Splice(&list), Literal("sourceTerminator != &m_terminator"));
    EXPECT_DEATH(list.Next(nullptr), "Assertion failed: node");
    TList<Node> unset;
    EXPECT_DEATH(unset.LinkTail(p[1]), Literal("m_linkOffset != LINK_OFFSET_UNINIT"));
    TList<Node> other(&Node::m_other);
    // The moved nodes would be threaded through m_other while list follows m_link, so the offsets
    // have to match.
    EXPECT_DEATH(list.Splice(&other), Literal("m_linkOffset == list->m_linkOffset"));
    // A node of another list's offset used as the reference of an insertion.
    other.LinkTail(p[1]);
    EXPECT_DEATH(list.Link(p[0], LIST_LINK_AFTER, p[1]), Literal("linkOffset == CalcLinkOffset()"));
}

TEST_F(ListDeathTest, Alignment) {
    // The alignment fixes the low address bits, so buffer + 2 is certainly not a multiple of 4 and
    // buffer + 5 is certainly odd.
    alignas(8) unsigned char buffer[32] = {};
    // Under the undefined-behaviour sanitizer the misaligned construction
    // itself is caught first.
    EXPECT_DEATH(new (buffer + 2) TLinkBase,
                 Literal("!((unsigned_ptr)this & 3)") + "|misaligned address");
    TList<unsigned char> list(4);
    EXPECT_DEATH(list.LinkTail(buffer + 5), Literal("!TermCheck(ptr)"));
    TList<unsigned char> unset;
    // An odd offset would put the link of an evenly placed node at an odd address.
    EXPECT_DEATH(unset.SetLinkOffset(3), Literal("!(linkOffset & 1)"));
}
