#pragma once

#include <new>

// A singly linked list of owned items with a head and a tail. Removing an item
// or clearing the list destroys the items; appending is constant-time.
template <typename T>
class LinkedList {
public:
    struct Node {
        T* item;
        Node* next;
    };

    LinkedList() = default;
    ~LinkedList() { clear(); }
    LinkedList(const LinkedList&) = delete;
    LinkedList& operator=(const LinkedList&) = delete;

    // Returns item, or null when no node could be made (the list is unchanged).
    T* append(T* item)
    {
        Node* node = new (std::nothrow) Node{item, nullptr};
        if (!node)
            return nullptr;
        if (m_tail)
            m_tail->next = node;
        else
            m_head = node;
        m_tail = node;
        return item;
    }

    T* insertAfter(T* existing, T* item)
    {
        Node* at = findNode(existing);
        if (!at)
            return nullptr;
        Node* node = new (std::nothrow) Node{item, at->next};
        if (!node)
            return nullptr;
        at->next = node;
        if (m_tail == at)
            m_tail = node;
        return item;
    }

    T* insertBefore(T* existing, T* item)
    {
        Node* before = nullptr;
        Node* at = m_head;
        while (at && at->item != existing) {
            before = at;
            at = at->next;
        }
        if (!at)
            return nullptr;
        Node* node = new (std::nothrow) Node{item, at};
        if (!node)
            return nullptr;
        (before ? before->next : m_head) = node;
        return item;
    }

    // Unlinks and destroys the first node holding item; 0 when it is not here.
    int remove(T* item)
    {
        Node* before = nullptr;
        Node* at = m_head;
        while (at && at->item != item) {
            before = at;
            at = at->next;
        }
        if (!at)
            return 0;
        (before ? before->next : m_head) = at->next;
        if (m_tail == at)
            m_tail = before;
        delete at->item;
        delete at;
        return 1;
    }

    // The item index steps from the head; an index of 0 or less is the first.
    T* at(int index) const
    {
        Node* node = m_head;
        for (int i = 0; node && i < index; ++i)
            node = node->next;
        return node ? node->item : nullptr;
    }

    int count() const
    {
        int n = 0;
        for (Node* node = m_head; node; node = node->next)
            ++n;
        return n;
    }

    void clear()
    {
        while (m_head) {
            Node* next = m_head->next;
            delete m_head->item;
            delete m_head;
            m_head = next;
        }
        m_tail = nullptr;
    }

    Node* findNode(T* item) const
    {
        Node* node = m_head;
        while (node && node->item != item)
            node = node->next;
        return node;
    }

    void appendCopies(const LinkedList& other)
    {
        for (Node* node = other.m_head; node; node = node->next)
            append(new T(*node->item));
    }

    Node* head() const { return m_head; }
    Node* tail() const { return m_tail; }

private:
    Node* m_head = nullptr;
    Node* m_tail = nullptr;
};

// Walks a LinkedList forwards and backwards. Null before the first step and
// after walking off either end.
template <typename T>
class ListIterator {
public:
    explicit ListIterator(const LinkedList<T>& list) : m_list(list) {}

    T* first() { return itemOf(m_current = m_list.head()); }
    T* last() { return itemOf(m_current = m_list.tail()); }
    T* next()
    {
        if (m_current)
            m_current = m_current->next;
        return itemOf(m_current);
    }
    T* previous()
    {
        if (m_current == m_list.head()) {
            m_current = nullptr;
        } else if (m_current) {
            auto* node = m_list.head();
            while (node->next != m_current)
                node = node->next;
            m_current = node;
        }
        return itemOf(m_current);
    }

private:
    using Node = typename LinkedList<T>::Node;
    static T* itemOf(Node* node) { return node ? node->item : nullptr; }

    const LinkedList<T>& m_list;
    Node* m_current = nullptr;
};
