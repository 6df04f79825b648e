/*
 * Tests LinkedList<Tracked> and ListIterator. The list holds items it takes from `new`, and
 * Tracked::alive shows which ones remove, clear and the list's destruction delete. The tests also
 * check that at() counts from the head and that the iterator walks both ways and stops at either
 * end. Insertions must keep their order, and appendCopies must make new items.
 */
#include "linkedlist.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Counts how many items are alive, to see what the list destroys.
struct Tracked {
    // alive counts constructions less destructions; the copy constructor counts too, so
    // appendCopies's copies are counted.
    explicit Tracked(std::string n) : name(std::move(n)) { ++alive; }
    Tracked(const Tracked& o) : name(o.name) { ++alive; }
    ~Tracked() { --alive; }
    std::string name;
    static int alive;
};
// RemoveMovesHeadAndTailAndDestroys sets it to 0 before counting.
int Tracked::alive = 0;

// Names from head to tail; with backwards on the same list ("abc" and "cba") both links of each
// node are checked.
std::string forwards(const LinkedList<Tracked>& list)
{
    std::string s;
    ListIterator<Tracked> it(list);
    for (Tracked* t = it.first(); t; t = it.next())
        s += t->name;
    return s;
}

std::string backwards(const LinkedList<Tracked>& list)
{
    std::string s;
    ListIterator<Tracked> it(list);
    for (Tracked* t = it.last(); t; t = it.previous())
        s += t->name;
    return s;
}

TEST(LinkedList, EmptyList)
{
    LinkedList<Tracked> list;
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.at(0), nullptr);
    ListIterator<Tracked> it(list);
    EXPECT_EQ(it.first(), nullptr);
    EXPECT_EQ(it.last(), nullptr);
    EXPECT_EQ(it.previous(), nullptr);
}

TEST(LinkedList, AppendAtAndIterate)
{
    LinkedList<Tracked> list;
    Tracked* a = list.append(new Tracked("a"));
    list.append(new Tracked("b"));
    Tracked* c = list.append(new Tracked("c"));
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(list.at(0), a);
    EXPECT_EQ(list.at(2), c);
    EXPECT_EQ(list.at(3), nullptr);
    // A negative index gives the head, as this test expects.
    EXPECT_EQ(list.at(-1), a);
    EXPECT_EQ(forwards(list), "abc");
    EXPECT_EQ(backwards(list), "cba");
    ListIterator<Tracked> it(list);
    // After last(), one next() passes the end; a second still gives null rather than wrapping
    // round.
    it.last();
    it.next();
    EXPECT_EQ(it.next(), nullptr);
}

TEST(LinkedList, RemoveMovesHeadAndTailAndDestroys)
{
    Tracked::alive = 0;
    {
        LinkedList<Tracked> list;
        Tracked* a = list.append(new Tracked("a"));
        list.append(new Tracked("b"));
        Tracked* c = list.append(new Tracked("c"));
        // remove gives 1 for a member and deletes it: alive goes from 3 to 2.
        EXPECT_EQ(list.remove(c), 1);
        EXPECT_EQ(Tracked::alive, 2);
        list.append(new Tracked("d"));
        EXPECT_EQ(forwards(list), "abd");
        EXPECT_EQ(list.remove(a), 1);
        EXPECT_EQ(forwards(list), "bd");
        // stranger is on the stack and not in the list: remove gives 0 and leaves it, so alive is
        // 3 (b, d, stranger).
        Tracked stranger("x");
        EXPECT_EQ(list.remove(&stranger), 0);
        EXPECT_EQ(Tracked::alive, 3);
        list.clear();
        // clear deletes b and d; only stranger is left.
        EXPECT_EQ(Tracked::alive, 1);
        EXPECT_EQ(list.count(), 0);
        list.append(new Tracked("e"));
        EXPECT_EQ(forwards(list), "e");
        Tracked* only = list.at(0);
        // Removing the only item empties head and tail both, so the append of "f" begins the list
        // anew.
        list.remove(only);
        EXPECT_EQ(list.head(), nullptr);
        EXPECT_EQ(list.tail(), nullptr);
        list.append(new Tracked("f"));
        EXPECT_EQ(backwards(list), "f");
    }
    EXPECT_EQ(Tracked::alive, 0);
}

TEST(LinkedList, InsertAndCopy)
{
    LinkedList<Tracked> list;
    Tracked* a = list.append(new Tracked("a"));
    Tracked* c = list.append(new Tracked("c"));
    list.insertAfter(a, new Tracked("b"));
    list.insertAfter(c, new Tracked("d"));
    list.insertBefore(a, new Tracked("0"));
    Tracked stranger("x");
    Tracked* orphan = new Tracked("y");
    // insertAfter a non-member gives null and does not take the item, so the test deletes orphan
    // itself.
    EXPECT_EQ(list.insertAfter(&stranger, orphan), nullptr);
    delete orphan;
    EXPECT_EQ(forwards(list), "0abcd");
    list.append(new Tracked("e"));
    EXPECT_EQ(backwards(list), "edcba0");
    LinkedList<Tracked> copy;
    copy.appendCopies(list);
    EXPECT_EQ(forwards(copy), "0abcde");
    // The copies are new objects: an original's pointer is not found among them.
    EXPECT_NE(copy.at(0), list.at(0));
    EXPECT_EQ(copy.findNode(list.at(0)), nullptr);
}

} // namespace
