#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "user_files/list_memory.h"

namespace tav {

// The bytes of a list: the text of its entries, each followed by its line end.
using ListBytes = std::vector<char, list_memory::Allocator<char>>;

class LineList;
LineList DecodeListBytes(ListBytes bytes);

// The entries of one list file in file order, each a UTF-8 text.
//
// All entries live in one buffer, each followed by the line end that closed it in the file, and a
// list of where each entry starts, the last start being one past the end of the buffer. An entry
// ends one byte before the next entry's start, or two when that start follows a CR LF; the byte
// before a start is that of a line end, and an entry read from a file holds no CR and no LF, so a LF
// there with a CR before it inside the entry's bytes is the second byte of a CR LF. A list built from
// texts ends each with a lone CR, so that its texts may hold any bytes.
class LineList {
 public:
  class const_iterator {
   public:
    using iterator_concept = std::forward_iterator_tag;
    using iterator_category = std::input_iterator_tag;  // it yields views, not references
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using reference = std::string_view;
    using pointer = void;

    const_iterator() = default;
    std::string_view operator*() const { return (*list_)[index_]; }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++index_;
      return before;
    }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }

   private:
    friend class LineList;
    const_iterator(const LineList* list, std::size_t index) : list_(list), index_(index) {}

    const LineList* list_ = nullptr;
    std::size_t index_ = 0;
  };
  using iterator = const_iterator;
  using value_type = std::string_view;
  using size_type = std::size_t;

  // Where each entry starts in the buffer, and one past its end; DecodeListBytes fills it.
  using Offset = std::size_t;
  using Starts = std::vector<Offset, list_memory::Allocator<Offset>>;

  LineList() = default;
  LineList(std::initializer_list<std::string_view> entries);
  explicit LineList(const std::vector<std::string>& entries);

  std::size_t size() const { return starts_.empty() ? 0 : starts_.size() - 1; }
  bool empty() const { return size() == 0; }

  std::string_view operator[](std::size_t i) const {
    const std::size_t next = starts_[i + 1];
    const bool crlf = bytes_[next - 1] == '\n' && next - starts_[i] >= 2 && bytes_[next - 2] == '\r';
    const std::size_t line_end = crlf ? 2 : 1;
    return {bytes_.data() + starts_[i], next - line_end - starts_[i]};
  }
  // Throws std::out_of_range for an index that names no entry.
  std::string_view at(std::size_t i) const;
  std::string_view front() const { return (*this)[0]; }
  std::string_view back() const { return (*this)[size() - 1]; }

  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  std::vector<std::string> ToStrings() const;

  // In a list read as Windows-1251 because it is not UTF-8 throughout, the 1-based number of its first
  // line that is not; 0 in any other list.
  std::size_t first_line_not_utf8() const { return first_line_not_utf8_; }

  // What the entries take in memory: their text with its line ends, and their starts.
  std::size_t memory_bytes() const { return bytes_.size() + starts_.size() * sizeof(Offset); }

  friend bool operator==(const LineList& a, const LineList& b);
  friend bool operator==(const LineList& list, const std::vector<std::string>& texts);

 private:
  friend LineList DecodeListBytes(ListBytes bytes);
  LineList(ListBytes bytes, Starts starts) : bytes_(std::move(bytes)), starts_(std::move(starts)) {}

  template <typename Texts>
  void Assign(const Texts& texts);

  ListBytes bytes_;
  Starts starts_;  // empty for a list without entries
  std::size_t first_line_not_utf8_ = 0;
};

// For a list read as Windows-1251, one line for the user that says so, naming the file and its first
// line that is not UTF-8 (the one byte that decided it may be a slip in a UTF-8 file); "" for any other.
std::string Windows1251Note(const std::string& file_name, const LineList& list);

}  // namespace tav
