/*
 * Tests Array and SortableArray: bounds and default elements, growth past either bound when
 * growing is on, erasing, assignment and sorting. Counted elements keep a live count, so each test
 * can check that every element built is destroyed exactly once. SortableArray is sorted both with
 * a null compare function and with lambdas. Dirent entries check that case-insensitive name order
 * holds and that each entry's cached date moves with it.
 */
#include <pellix/array.h>
#include <pellix/dir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// An element that counts the live instances, so that leaks and double
// destruction show as a wrong count.
struct Counted {
    // Construction and copying both add to live; the defaulted assignment copies only value and
    // leaves live unchanged.
    Counted() { ++live; }
    Counted(const Counted& other) : value(other.value) { ++live; }
    Counted& operator=(const Counted& other) = default;
    ~Counted() { --live; }
    // The tests that sort with a null compare function expect ascending value order, which is the
    // order this operator gives.
    int operator<(const Counted& other) const { return value < other.value; }

    int value = 0;
    // Every test shares this count, so the checks on it hold only once the arrays from earlier
    // tests have been destroyed.
    static int live;
};
int Counted::live = 0;

// Reads every index from the lower bound to the upper bound, so it also sees elements that growth
// filled with defaults.
template <class T>
std::vector<int> values(Array<T>& a)
{
    std::vector<int> out;
    for (int k = a.LowerBound(); k <= a.UpperBound(); ++k)
        out.push_back(a[k].value);
    return out;
}

TEST(Array, BoundsAndDefaultElements)
{
    {
        // The three arguments are the lower bound, the upper bound and the growing flag; an upper
        // bound one below the lower bound makes the array empty.
        Array<Counted> empty(0, -1, 0);
        EXPECT_EQ(empty.Size(), 0);
        EXPECT_EQ(Counted::live, 0);
        Array<Counted> three(1, 3, 0);
        EXPECT_EQ(three.Size(), 3);
        EXPECT_EQ(three.LowerBound(), 1);
        EXPECT_EQ(three.UpperBound(), 3);
        // The slot of index 3 in an array starting at 1 is 3 - 1 = 2.
        EXPECT_EQ(three.CIndex(3), 2);
        EXPECT_EQ(Counted::live, 3);
        Array<int> ints(-2, 2, 0);
        for (int k = -2; k <= 2; ++k)
            EXPECT_EQ(ints[k], 0);
    }
    EXPECT_EQ(Counted::live, 0);
}

TEST(Array, GrowingKeepsElementsAtTheirIndexes)
{
    Array<Counted> a(0, -1, 0);
    EXPECT_EQ(a.SetDynamic(7), 1);
    // With growth on, indexing one past the empty array's bounds extends it to cover index 0.
    a[0].value = 10;
    EXPECT_EQ(a.Size(), 1);
    a[5].value = 15;
    EXPECT_EQ(a.LowerBound(), 0);
    EXPECT_EQ(a.UpperBound(), 5);
    Counted* fifth = &a[5];
    // Growing at the front adds indexes -2 and -1, giving eight elements from -2 to 5.
    a[-2].value = -12;
    EXPECT_EQ(a.LowerBound(), -2);
    EXPECT_EQ(a.UpperBound(), 5);
    EXPECT_EQ(&a[5], fifth) << "growth moves pointers, never elements";
    EXPECT_EQ(values(a), (std::vector<int>{-12, 0, 10, 0, 0, 0, 0, 15}));
    EXPECT_EQ(Counted::live, 8);
    EXPECT_EQ(a.SetDynamic(0), 0);
}

// Appends one at a time cross the points where the slots are reallocated;
// growth at the front and a sort then still see every element once.
TEST(Array, AppendsOneByOneThenGrowthAtTheFront)
{
    {
        SortableArray<Counted> a(1, 3, 1);
        for (int k = 4; k <= 1000; ++k)
            a[a.UpperBound() + 1].value = 1000 - k;
        EXPECT_EQ(a.Size(), 1000);
        EXPECT_EQ(a[1000].value, 0);
        a[-1].value = 5000;
        EXPECT_EQ(a.Size(), 1002);
        a.sort(nullptr);
        // The four zeros come from indexes 1 to 3 of the constructor and index 0, added when the
        // array grew to -1. The appends give 996 down to 0, and index -1 gives 5000, for 1002
        // elements in all.
        std::vector<int> expected{0, 0, 0, 0};
        for (int v = 0; v <= 996; ++v)
            expected.push_back(v);
        expected.push_back(5000);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(values(a), expected);
        EXPECT_EQ(Counted::live, 1002);
    }
    EXPECT_EQ(Counted::live, 0);
}

TEST(Array, GrowingAnEmptyArrayWithOtherBounds)
{
    Array<Counted> a(5, 4, 1);
    // An empty array keeps its lower bound of 5 when it grows up to 7, so indexes 5 and 6 hold
    // defaults.
    a[7].value = 7;
    EXPECT_EQ(a.LowerBound(), 5);
    EXPECT_EQ(values(a), (std::vector<int>{0, 0, 7}));
    Array<Counted> b(5, 4, 1);
    // Growing down to 2 moves the lower bound and keeps the upper bound at 4.
    b[2].value = 2;
    EXPECT_EQ(b.LowerBound(), 2);
    EXPECT_EQ(b.UpperBound(), 4);
    EXPECT_EQ(values(b), (std::vector<int>{2, 0, 0}));
}

TEST(Array, EraseDestroysEveryElementAndResetsTheBounds)
{
    Array<Counted> a(5, 9, 0);
    EXPECT_EQ(Counted::live, 5);
    a.Erase();
    EXPECT_EQ(Counted::live, 0);
    EXPECT_EQ(a.LowerBound(), 0);
    EXPECT_EQ(a.UpperBound(), -1);
    // Erasing an already empty array leaves it empty.
    a.Erase();
    EXPECT_EQ(a.Size(), 0);
}

TEST(Array, AssignmentCopiesElementsAndLeavesGrowingOff)
{
    Array<Counted> source(0, 2, 0);
    for (int k = 0; k <= 2; ++k)
        source[k].value = k + 1;
    Array<Counted> target(-3, 7, 1);
    // The target takes the source's bounds and elements in storage of its own, whatever bounds and
    // growing flag it had before.
    target = source;
    EXPECT_EQ(values(target), (std::vector<int>{1, 2, 3}));
    EXPECT_NE(&target[0], &source[0]);
    EXPECT_EQ(target.SetDynamic(0), 0);

    // Indexes between 0 and a higher lower bound hold default elements.
    Array<Counted> high(2, 3, 0);
    high[2].value = 5;
    high[3].value = 6;
    // A source that starts at 2 produces a copy that starts at 0, so indexes 0 and 1 appear as
    // defaults.
    target = high;
    EXPECT_EQ(target.LowerBound(), 0);
    EXPECT_EQ(values(target), (std::vector<int>{0, 0, 5, 6}));

    // Assigning the target to itself leaves its elements unchanged.
    target = target;
    EXPECT_EQ(values(target), (std::vector<int>{0, 0, 5, 6}));
}

TEST(SortableArray, SortsLikeTheStandardSortAtAnyBounds)
{
    // The fixed seed makes every run draw the same values.
    std::srand(7);
    for (int lower : {0, 3, -4}) {
        for (int n : {2, 3, 17, 500}) {
            SortableArray<Counted> a(lower, lower + n - 1, 0);
            std::vector<int> expected;
            for (int k = lower; k < lower + n; ++k) {
                a[k].value = std::rand() % 10; // many equal keys
                expected.push_back(a[k].value);
            }
            std::sort(expected.begin(), expected.end());
            a.sort(nullptr);
            EXPECT_EQ(values(a), expected) << "lower " << lower << ", " << n << " elements";
        }
    }
}

TEST(SortableArray, CompareFunctionDecidesTheOrder)
{
    SortableArray<Counted> a(0, 5, 0);
    const int input[] = {3, 1, 4, 1, 5, 9};
    for (int k = 0; k < 6; ++k)
        a[k].value = input[k];
    // The lambda returns a negative number when x is the larger, so larger values come first.
    a.sort([](const Counted* x, const Counted* y) { return y->value - x->value; });
    EXPECT_EQ(values(a), (std::vector<int>{9, 5, 4, 3, 1, 1}));
}

TEST(SortableArray, FewerThanTwoElementsAreLeftAlone)
{
    SortableArray<Counted> one(4, 4, 0);
    one[4].value = 3;
    Counted* only = &one[4];
    // Sorting returns 1 for a single element and 0 for none, and the single element stays in its
    // slot.
    EXPECT_EQ(one.sort(nullptr), 1);
    EXPECT_EQ(&one[4], only);
    SortableArray<Counted> none(0, -1, 0);
    EXPECT_EQ(none.sort(nullptr), 0);
}

std::vector<std::string> names(SortableArray<Dirent>& a)
{
    std::vector<std::string> out;
    for (int k = a.LowerBound(); k <= a.UpperBound(); ++k)
        out.push_back(static_cast<const char*>(a[k].name()));
    return out;
}

Dirent entry(const char* name, unsigned long long size)
{
    // Every entry gets the same date and time, so only the name and size tell entries apart.
    return Dirent(nullptr, name, _FDATE{1, 1, 10}, _FTIME{0, 0, 12}, size, 0);
}

TEST(SortableArray, DirentsSortByNameIgnoringCaseOrByCompare)
{
    SortableArray<Dirent> a(0, 2, 0);
    a[0] = entry("b", 30);
    a[1] = entry("C", 10);
    a[2] = entry("a", 20);
    // The pivot is a copy: the entries' own cached dates must survive sorting.
    Date* cached = a[1].date();
    // With a null compare function, names order while ignoring case, so "C" comes after "b".
    a.sort(nullptr);
    EXPECT_EQ(names(a), (std::vector<std::string>{"a", "b", "C"}));
    // The entry "C" ends at index 2 and keeps the same cached date it had at index 1.
    EXPECT_EQ(a[2].date(), cached);
    // Ordering by size gives 10, 20 and 30, that is, "C", "a" and "b".
    a.sort([](const Dirent* x, const Dirent* y) { return x->size() < y->size() ? -1 : 1; });
    EXPECT_EQ(names(a), (std::vector<std::string>{"C", "a", "b"}));

    SortableArray<Dirent> copy;
    copy = a;
    EXPECT_EQ(names(copy), names(a));
    // The copy holds its own cached dates rather than pointers into the source.
    EXPECT_NE(copy[0].date(), a[0].date());
}

} // namespace
