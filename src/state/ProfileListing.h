#pragma once

#include <compare>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

#include <QList>

#include "model/ProfileList.h"
#include "model/TradeloomProfile.h"

// The profiles a list shows, in its order, as positions into the decoded list rather than copies of its
// profiles: a million listed members cost a position each. The decoded list is held, never changed: a
// change to the state's own list makes pieces of its own around the change (ProfileList), so a listing
// handed out earlier keeps showing what it showed. Copies of a listing share both parts.
class ProfileListing
{
public:
    class const_iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = TradeloomProfile;
        using difference_type = qsizetype;
        using pointer = const TradeloomProfile *;
        using reference = const TradeloomProfile &;

        const_iterator() = default;
        const_iterator(const ProfileListing *listing, qsizetype row) : m_listing(listing), m_row(row) {}
        reference operator*() const { return m_listing->at(m_row); }
        pointer operator->() const { return &m_listing->at(m_row); }
        reference operator[](difference_type n) const { return m_listing->at(m_row + n); }
        const_iterator &operator++() { return ++m_row, *this; }
        const_iterator operator++(int) { return {m_listing, m_row++}; }
        const_iterator &operator--() { return --m_row, *this; }
        const_iterator operator--(int) { return {m_listing, m_row--}; }
        const_iterator &operator+=(difference_type n) { return m_row += n, *this; }
        const_iterator &operator-=(difference_type n) { return m_row -= n, *this; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator &a, const const_iterator &b)
        {
            return a.m_row - b.m_row;
        }
        friend bool operator==(const const_iterator &a, const const_iterator &b)
        {
            return a.m_row == b.m_row;
        }
        friend auto operator<=>(const const_iterator &a, const const_iterator &b)
        {
            return a.m_row <=> b.m_row;
        }

    private:
        const ProfileListing *m_listing = nullptr;
        qsizetype m_row = 0;
    };
    using iterator = const_iterator;
    using value_type = TradeloomProfile;
    using size_type = qsizetype;

    ProfileListing() = default;
    // Every profile of `profiles`, in its order.
    ProfileListing(ProfileList profiles) : m_base(std::move(profiles)) {}
    ProfileListing(QList<TradeloomProfile> profiles) : m_base(std::move(profiles)) {}
    ProfileListing(std::initializer_list<TradeloomProfile> profiles) : m_base(profiles) {}
    // The profiles of `base` at `positions`, in that order.
    ProfileListing(ProfileList base, std::vector<qsizetype> positions);

    qsizetype size() const { return m_positions ? qsizetype(m_positions->size()) : m_base.size(); }
    qsizetype count() const { return size(); }
    bool isEmpty() const { return size() == 0; }
    bool empty() const { return isEmpty(); }

    const TradeloomProfile &at(qsizetype row) const { return m_base.at(positionAt(row)); }
    const TradeloomProfile &operator[](qsizetype row) const { return at(row); }
    const TradeloomProfile &first() const { return at(0); }
    const TradeloomProfile &constFirst() const { return at(0); }
    const TradeloomProfile &last() const { return at(size() - 1); }
    const TradeloomProfile &constLast() const { return at(size() - 1); }

    // Where the profile of a row stands in the decoded list, so that a holder can keep the two.
    qsizetype positionAt(qsizetype row) const
    {
        Q_ASSERT(row >= 0 && row < size());
        return m_positions ? (*m_positions)[size_t(row)] : row;
    }
    // The decoded list the rows point into.
    const ProfileList &base() const { return m_base; }
    // The storage of the positions, for accounting; null when the listing is the whole base.
    const qsizetype *positionData() const { return m_positions ? m_positions->data() : nullptr; }

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    // The first row that shows a profile with this id, or -1. The decoded list is walked in its own order
    // and the positions after it, rather than the rows one by one, which would jump around a long list.
    qsizetype rowOf(qint64 id) const;
    // The row that shows the profile at this position of the decoded list, or -1.
    qsizetype rowOfPosition(qsizetype position) const;

    // Copies of the listed profiles, for a caller that needs a list of its own.
    QList<TradeloomProfile> toList() const;
    // A listing of its own with one more profile at the end.
    void append(const TradeloomProfile &profile);

    // The same profiles in the same order. Listings of the same rows of the same list are equal at once.
    bool operator==(const ProfileListing &other) const;

private:
    ProfileList m_base;
    // Null: every profile of the base, in its order.
    std::shared_ptr<const std::vector<qsizetype>> m_positions;
};
