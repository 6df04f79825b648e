#pragma once

#include <pellix/export.h>

#include <climits>
#include <cstdlib>

// An array of separately allocated elements indexed from a chosen lower bound
// to an upper bound; in growing mode, indexing past either bound extends it.
//
// The slots hold pointers, so growing and sorting move pointers, never elements.
// Members are defined outside the class so that the library's explicit
// instantiations export them (inline members would stay hidden).
template <class T>
class PELLIX_API Array {
public:
    Array(int lower = 0, int upper = -1, unsigned long dynamic = 0);
    // Two arrays never share their elements; copy with operator=.
    Array(const Array<T>&) = delete;
    virtual ~Array();

    // Allocates the elements of the current bounds when none are allocated.
    void Init();
    // Destroys every element and leaves the bounds 0 and -1.
    void Erase();
    int CIndex(int i) const;
    // In growing mode an index outside the bounds first extends the array;
    // otherwise i must lie within the bounds.
    T& operator[](int i);
    const T& operator[](int i) const;
    int Size() const;
    int LowerBound() const;
    int UpperBound() const;
    int SetDynamic(unsigned long on);
    // Copies source element by element; growing mode is off afterwards.
    Array<T>& operator=(Array<T>& source);

protected:
    void growFront(int i);
    void growBack(int i);
    // Replaces the slot array by one of count slots, the old slots placed from
    // offset on; the new slots are null until the caller fills them.
    void resizeSlots(int count, int offset);
    // The slots allocated for count elements: a power of two, so that a run
    // of appends copies the slots a logarithmic number of times rather than
    // once per element. It follows from the size alone.
    static int slotsFor(int count);

    int lower;
    int upper;
    unsigned long dynamic;
    T** items;
};

// An Array that sorts itself in place with a quicksort on random pivots.
template <class T>
class PELLIX_API SortableArray : public Array<T> {
public:
    // compare returns a negative value when its first argument sorts first.
    using Compare = int (*)(const T*, const T*);

    SortableArray(int lower = 0, int upper = -1, unsigned long dynamic = 0);
    ~SortableArray() override;

    // A null compare sorts by T's operator<. With fewer than two elements it
    // returns their number; otherwise the result carries no meaning.
    int sort(Compare compare);
    // Sorts the elements of the indexes first to last.
    int QSort(T** items, int first, int last, Compare compare);
    SortableArray<T>& operator=(SortableArray<T>& source);

private:
    static int sortsBefore(const T* a, const T* b, Compare compare);
    int partition(T** items, int& i, int& j, Compare compare);
};

template <class T>
Array<T>::Array(int lower, int upper, unsigned long dynamic)
    : lower(lower), upper(upper), dynamic(dynamic), items(nullptr)
{
    Init();
}

template <class T>
Array<T>::~Array()
{
    Erase();
}

template <class T>
void Array<T>::Init()
{
    if (items || upper < lower)
        return;
    items = new T*[slotsFor(Size())]();
    for (int k = 0; k < Size(); ++k)
        items[k] = new T();
}

template <class T>
void Array<T>::Erase()
{
    if (!items)
        return;
    for (int k = 0; k < Size(); ++k)
        delete items[k];
    delete[] items;
    items = nullptr;
    lower = 0;
    upper = -1;
}

template <class T>
int Array<T>::CIndex(int i) const
{
    return i - lower;
}

template <class T>
T& Array<T>::operator[](int i)
{
    if (dynamic && (i < lower || i > upper)) {
        Init();
        if (i < lower)
            growFront(i);
        if (i > upper)
            growBack(i);
    }
    return *items[CIndex(i)];
}

template <class T>
const T& Array<T>::operator[](int i) const
{
    return *items[CIndex(i)];
}

template <class T>
int Array<T>::Size() const
{
    return upper - lower + 1;
}

template <class T>
int Array<T>::LowerBound() const
{
    return lower;
}

template <class T>
int Array<T>::UpperBound() const
{
    return upper;
}

template <class T>
int Array<T>::SetDynamic(unsigned long on)
{
    dynamic = on ? 1 : 0;
    return static_cast<int>(dynamic);
}

template <class T>
Array<T>& Array<T>::operator=(Array<T>& source)
{
    // Erasing first would destroy the source of a self-assignment.
    if (&source != this) {
        Erase();
        SetDynamic(1);
        for (int k = source.lower; k <= source.upper; ++k)
            (*this)[k] = source[k];
    }
    SetDynamic(0);
    return *this;
}

template <class T>
int Array<T>::slotsFor(int count)
{
    int slots = 1;
    while (slots < count && slots <= INT_MAX / 2)
        slots *= 2;
    return slots < count ? count : slots;
}

// Growing at the back within the slots already there moves nothing; the
// slots past the last element are null.
template <class T>
void Array<T>::resizeSlots(int count, int offset)
{
    if (items && offset == 0 && count <= slotsFor(Size()))
        return;
    T** slots = new T*[slotsFor(count)]();
    for (int k = 0; k < Size() && items; ++k)
        slots[k + offset] = items[k];
    delete[] items;
    items = slots;
}

template <class T>
void Array<T>::growFront(int i)
{
    const int missing = lower - i;
    resizeSlots(Size() + missing, missing);
    for (int k = 0; k < missing; ++k)
        items[k] = new T();
    lower = i;
}

template <class T>
void Array<T>::growBack(int i)
{
    const int oldSize = Size();
    resizeSlots(oldSize + (i - upper), 0);
    upper = i;
    for (int k = oldSize; k < Size(); ++k)
        items[k] = new T();
}

template <class T>
SortableArray<T>::SortableArray(int lower, int upper, unsigned long dynamic)
    : Array<T>(lower, upper, dynamic)
{
}

template <class T>
SortableArray<T>::~SortableArray() = default;

template <class T>
int SortableArray<T>::sort(Compare compare)
{
    if (this->Size() < 2)
        return this->Size();
    return QSort(this->items, this->lower, this->upper, compare);
}

template <class T>
int SortableArray<T>::sortsBefore(const T* a, const T* b, Compare compare)
{
    return compare ? compare(a, b) < 0 : (*a < *b) ? 1 : 0;
}

// Hoare partitioning around a random element other than the last. The pivot
// is a copy held only for this partition, so sorts in different threads do not
// share it and the copy takes over nothing that the element owns.
template <class T>
int SortableArray<T>::partition(T** items, int& i, int& j, Compare compare)
{
    const int first = i;
    const int last = j;
    T pivot;
    pivot = *items[this->CIndex(first + std::rand() % (last - first))];
    while (i <= j) {
        while (sortsBefore(items[this->CIndex(i)], &pivot, compare))
            ++i;
        while (sortsBefore(&pivot, items[this->CIndex(j)], compare))
            --j;
        if (i <= j) {
            T* swap = items[this->CIndex(i)];
            items[this->CIndex(i)] = items[this->CIndex(j)];
            items[this->CIndex(j)] = swap;
            ++i;
            --j;
        }
    }
    return last - first + 1;
}

template <class T>
int SortableArray<T>::QSort(T** items, int first, int last, Compare compare)
{
    if (first >= last)
        return last - first + 1;
    int i = first;
    int j = last;
    const int count = partition(items, i, j, compare);
    if (first < j)
        QSort(items, first, j, compare);
    if (i < last)
        QSort(items, i, last, compare);
    return count;
}

template <class T>
SortableArray<T>& SortableArray<T>::operator=(SortableArray<T>& source)
{
    Array<T>::operator=(source);
    return *this;
}
