#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error_as_nobody.h"
#include "user_files/line_decoding.h"
#include "user_files/list_file.h"

namespace tav {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
namespace fs = std::filesystem;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A text as a UTF-16 file would hold it: the byte-order mark, then each code unit low byte first
// (little endian, Notepad's "Unicode") or high byte first (big endian).
std::string Utf16(std::u16string_view text, bool big_endian) {
  std::string bytes;
  std::u16string units(1, u'\uFEFF');
  units += text;
  for (const char16_t unit : units) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes += big_endian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}
std::string Le(std::u16string_view text) { return Utf16(text, false); }
std::string Be(std::u16string_view text) { return Utf16(text, true); }

// Surrogates cannot be written alone in a literal.
constexpr char16_t kHighSurrogate = 0xD83D;
constexpr char16_t kLowSurrogate = 0xDE00;

void WriteFile(const std::string& name, std::string_view bytes) {
  std::ofstream file(name, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file.good()) << "cannot write " << name;
}

// Every test runs in a fresh folder of its own, which is the working folder while the test runs.
class InFreshFolder : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    std::string pattern = (fs::path(testing::TempDir()) / "line_list_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = fs::canonical(pattern);
    fs::current_path(folder_);
  }

  void TearDown() override {
    fs::current_path(previous_);
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }

  const fs::path& folder() const { return folder_; }

 private:
  fs::path previous_;
  fs::path folder_;
};

// Bytes of a file and the entries that it must give.
struct ReadCase {
  std::string name;
  std::string bytes;
  std::vector<std::string> entries;
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class ReadsEntries : public InFreshFolder, public testing::WithParamInterface<ReadCase> {};

TEST_P(ReadsEntries, FromFileBytes) {
  WriteFile("web.txt", GetParam().bytes);
  EXPECT_EQ(LoadLineList("web.txt"), GetParam().entries);
}

template <typename Row>
std::string RowName(const testing::TestParamInfo<Row>& row) {
  return row.param.name;
}

// How a file is cut into entries. All of it is ASCII, which reads the same in either code page.
INSTANTIATE_TEST_SUITE_P(
    LineEnds, ReadsEntries,
    testing::Values(
        ReadCase{"CrLfAfterEveryLine", "a\r\nb\r\n", {"a", "b"}},
        ReadCase{"NoLineEndAfterLastLine", "a\r\nb", {"a", "b"}},
        ReadCase{"EmptyLastLine", "a\r\n\r\n", {"a", ""}}, ReadCase{"OnlyOneCrLf", "\r\n", {""}},
        ReadCase{"OnlyOneCarriageReturn", "\r", {""}},
        ReadCase{"OnlyEmptyLines", "\r\n\r\n\r\n", {"", "", ""}},
        ReadCase{"LoneCarriageReturnEndsLine", "a\rb", {"a", "b"}},
        ReadCase{"LoneCarriageReturnsAtEnd", "a\r\r", {"a", ""}},
        ReadCase{"LineFeedAfterEveryLine", "a\nb\n", {"a", "b"}},
        ReadCase{"LineFeedsWithoutOneAfterLastLine",
                 "https://a.example/\nhttps://b.example/?q=",
                 {"https://a.example/", "https://b.example/?q="}},
        ReadCase{"OnlyOneLineFeed", "\n", {""}}, ReadCase{"OnlyLineFeeds", "\n\n", {"", ""}},
        ReadCase{"LineFeedThenCarriageReturnIsTwoLineEnds", "a\n\rb", {"a", "", "b"}},
        ReadCase{"CarriageReturnThenCrLf", "a\r\r\nb", {"a", "", "b"}},
        ReadCase{"SecondLineFeedAfterCrLfEndsEmptyLine", "a\r\n\nb", {"a", "", "b"}},
        ReadCase{"MixedLineEnds", "a\rb\r\nc\nd\r", {"a", "b", "c", "d"}},
        ReadCase{"BlanksAndTabsKept", " \ta b\t \r\n  \r\n", {" \ta b\t ", "  "}},
        ReadCase{"EmptyAndRepeatedLinesKept", "x\r\n\r\nx\r\ny\r\nx", {"x", "", "x", "y", "x"}},
        ReadCase{"NulBytesAreCharacters", "a\0b\r\n\0"s, {"a\0b"s, "\0"s}},
        ReadCase{"TypicalPrefixes",
                 "https://www.example.com/search?q=\r\nhttp://example.org/whois/\r\nexample.net/site/",
                 {"https://www.example.com/search?q=", "http://example.org/whois/", "example.net/site/"}}),
    RowName<ReadCase>);

// Files that are well-formed UTF-8 keep their text, less a byte-order mark at the very start.
INSTANTIATE_TEST_SUITE_P(
    Utf8, ReadsEntries,
    testing::Values(
        ReadCase{"Cyrillic", "Привет\r\nмир", {"Привет", "мир"}},
        ReadCase{"CyrillicDomain", "http://поиск.рф/?q=\r\n", {"http://поиск.рф/?q="}},
        ReadCase{"ByteOrderMarkDropped", std::string(kByteOrderMark) + "a\r\nb", {"a", "b"}},
        ReadCase{"ByteOrderMarkOnly", std::string(kByteOrderMark), {""}},
        ReadCase{"ByteOrderMarkThenLineEnd", std::string(kByteOrderMark) + "\r\n", {""}},
        ReadCase{"ByteOrderMarkThenLineFeed", std::string(kByteOrderMark) + "\na", {"", "a"}},
        ReadCase{"CyrillicWithLineFeeds", "Привет\nмир\n", {"Привет", "мир"}},
        ReadCase{"OnlyFirstOfTwoByteOrderMarksDropped",
                 std::string(kByteOrderMark) + std::string(kByteOrderMark) + "a",
                 {"\uFEFFa"}},
        ReadCase{
            "ByteOrderMarkAfterStartKept", "a\r\n" + std::string(kByteOrderMark) + "b", {"a", "\uFEFFb"}},
        ReadCase{"SmallestTwoAndThreeByteForms", "\xC2\x80\r\n\xE0\xA0\x80", {"\u0080", "\u0800"}},
        ReadCase{"NeighboursOfSurrogates", "\xED\x9F\xBF\r\n\xEE\x80\x80", {"\uD7FF", "\uE000"}},
        ReadCase{
            "FourByteForms", "😀\r\n\xF0\x90\x80\x80\r\n\xF4\x8F\xBF\xBF", {"😀", "\U00010000", "\U0010FFFF"}},
        // Windows-1251 text whose bytes happen to form UTF-8 cannot be told apart; it reads as UTF-8.
        ReadCase{"Windows1251ThatIsAlsoUtf8", "\xD0\xB0", {"а"}}),
    RowName<ReadCase>);

// A file that begins with a UTF-16 byte-order mark, in either byte order, is UTF-16; its lines end as
// in any other file, and a byte of a code unit that happens to be that of a CR or a LF ends nothing.
INSTANTIATE_TEST_SUITE_P(
    Utf16, ReadsEntries,
    testing::Values(
        ReadCase{"LittleEndianCrLf", Le(u"Привет\r\nмир\r\n"), {"Привет", "мир"}},
        ReadCase{"BigEndianCrLf", Be(u"Привет\r\nмир\r\n"), {"Привет", "мир"}},
        ReadCase{"LittleEndianLineFeeds", Le(u"http://поиск.рф/?q=\nb"), {"http://поиск.рф/?q=", "b"}},
        ReadCase{"BigEndianLineFeeds", Be(u"http://поиск.рф/?q=\nb\n"), {"http://поиск.рф/?q=", "b"}},
        ReadCase{"LittleEndianCarriageReturns", Le(u"a\rб\r\r"), {"a", "б", ""}},
        ReadCase{"BigEndianCarriageReturns", Be(u"a\rб\r\r"), {"a", "б", ""}},
        ReadCase{"LittleEndianMixedLineEnds", Le(u"a\rb\r\nc\nd\n\re"), {"a", "b", "c", "d", "", "e"}},
        ReadCase{"BigEndianMixedLineEnds", Be(u"a\rb\r\nc\nd\n\re"), {"a", "b", "c", "d", "", "e"}},
        ReadCase{
            "LittleEndianSurrogatePairs", Le(u"😀\r\n\U00010000\U0010FFFF"), {"😀", "\U00010000\U0010FFFF"}},
        ReadCase{"BigEndianSurrogatePairs", Be(u"😀\r\n\U00010000\U0010FFFF"), {"😀", "\U00010000\U0010FFFF"}},
        // U+0D0A, U+0A0D and U+040D hold the bytes of a CR and a LF; U+000D in big endian begins with NUL.
        ReadCase{"UnitsWithLineEndBytes", Le(u"\u0D0A\u0A0D\u040D\r\n"), {"\u0D0A\u0A0D\u040D"}},
        ReadCase{"BigEndianUnitsWithLineEndBytes", Be(u"\u0D0A\u0A0D\r\u040D"), {"\u0D0A\u0A0D", "\u040D"}},
        ReadCase{"NulCharacters", Le(u"a\0b\r\n\0"s), {"a\0b"s, "\0"s}},
        ReadCase{"LittleEndianByteOrderMarkOnly", "\xFF\xFE", {""}},
        ReadCase{"BigEndianByteOrderMarkOnly", "\xFE\xFF", {""}},
        ReadCase{"ByteOrderMarkThenLineEnd", Le(u"\r\n"), {""}},
        ReadCase{"SecondByteOrderMarkKept", Le(u"\uFEFFa\r\n\uFEFFb"), {"\uFEFFa", "\uFEFFb"}},
        ReadCase{"ByteOrderMarkOfOtherOrderKept", Le(u"\uFFFEa"), {"\uFFFEa"}},
        ReadCase{"LoneHighSurrogate", Le(u"a"s + kHighSurrogate + u"b\r\nc"), {"a\uFFFDb", "c"}},
        ReadCase{"LoneHighSurrogateBeforeLineEnd", Be(u"a"s + kHighSurrogate + u"\r\n"), {"a\uFFFD"}},
        ReadCase{"LoneHighSurrogateAtEnd", Le(u"a"s + kHighSurrogate), {"a\uFFFD"}},
        ReadCase{"LoneLowSurrogate", Be(u"a"s + kLowSurrogate + u"b"), {"a\uFFFDb"}},
        ReadCase{
            "SurrogatesInWrongOrder", Le(std::u16string{kLowSurrogate, kHighSurrogate}), {"\uFFFD\uFFFD"}},
        ReadCase{"TwoHighSurrogatesThenLow",
                 Le(std::u16string{kHighSurrogate, kHighSurrogate, kLowSurrogate}),
                 {"\uFFFD😀"}},
        ReadCase{"OddFinalByte", Le(u"ab") + "c", {"ab\uFFFD"}},
        ReadCase{"OddFinalByteAfterLineEnd", Be(u"ab\r\n") + "\n", {"ab", "\uFFFD"}},
        ReadCase{"ByteOrderMarkThenOddByte", "\xFE\xFF\x0A", {"\uFFFD"}},
        ReadCase{"HalfOfSurrogatePairAtEnd", Le(u"a") + "\x3D\xD8\x00"s, {"a\uFFFD\uFFFD"}}),
    RowName<ReadCase>);

// Any file that is not well-formed UTF-8 is read, all of it, as Windows-1251.
INSTANTIATE_TEST_SUITE_P(
    Windows1251, ReadsEntries,
    testing::Values(
        ReadCase{"Cyrillic", "\xCF\xF0\xE8\xE2\xE5\xF2\r\n\xEC\xE8\xF0", {"Привет", "мир"}},
        ReadCase{"CyrillicDomain", "http://\xEF\xEE\xE8\xF1\xEA.\xF0\xF4/?q=\r\n", {"http://поиск.рф/?q="}},
        ReadCase{"YoAndYoLower", "\xA8\xEB\xEA\xE0 \xB8\xEB\xEA\xE0", {"Ёлка ёлка"}},
        ReadCase{"RussianAlphabet",
                 "\xC0\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF"
                 "\xD0\xD1\xD2\xD3\xD4\xD5\xD6\xD7\xD8\xD9\xDA\xDB\xDC\xDD\xDE\xDF\r\n"
                 "\xE0\xE1\xE2\xE3\xE4\xE5\xE6\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF"
                 "\xF0\xF1\xF2\xF3\xF4\xF5\xF6\xF7\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF",
                 {"АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ", "абвгдежзийклмнопрстуфхцчшщъыьэюя"}},
        // 0x98 has no character in Windows-1251 and reads as U+FFFD.
        ReadCase{
            "PunctuationAndOtherSlavicLetters",
            "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8D\x8E\x8F\r\n"
            "\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9D\x9E\x9F\r\n"
            "\xA0\xA1\xA2\xA3\xA4\xA5\xA6\xA7\xA8\xA9\xAA\xAB\xAC\xAD\xAE\xAF\r\n"
            "\xB0\xB1\xB2\xB3\xB4\xB5\xB6\xB7\xB8\xB9\xBA\xBB\xBC\xBD\xBE\xBF",
            {"ЂЃ‚ѓ„…†‡€‰Љ‹ЊЌЋЏ", "ђ‘’“”•–—\uFFFD™љ›њќћџ", "\u00A0ЎўЈ¤Ґ¦§Ё©Є«¬\u00AD®Ї", "°±Ііґµ¶·ё№є»јЅѕї"}},
        ReadCase{"AsciiUnchanged", "http://example.com/?q=\xE9", {"http://example.com/?q=й"}},
        ReadCase{"LineEndsAsInUtf8", "\xE0\r\n\xE1\r\xE2\n\xE3\r\n", {"а", "б", "в", "г"}},
        ReadCase{"NulBytesAreCharacters", "\xE0\0\xE1"s, {"а\0б"s}},
        // One stray byte in an otherwise UTF-8 file turns the whole file into Windows-1251.
        ReadCase{"Utf8WithOneStrayByte", "Привет\r\n\xFF", {"РџСЂРёРІРµС‚", "я"}},
        ReadCase{"ByteOrderMarkInInvalidFileKept", std::string(kByteOrderMark) + "a\xFF", {"п»їaя"}},
        ReadCase{"LoneContinuationByte", "a\x80", {"aЂ"}},
        ReadCase{"OverlongTwoByteForm", "\xC0\xAF", {"АЇ"}},
        ReadCase{"OverlongThreeByteForm", "\xE0\x80\xAF", {"аЂЇ"}},
        ReadCase{"OverlongFourByteForm", "\xF0\x80\x80\xAF", {"рЂЂЇ"}},
        ReadCase{"Surrogate", "\xED\xA0\x80", {"н\u00A0Ђ"}},
        ReadCase{"AboveLargestCodePoint", "\xF4\x90\x80\x80", {"фђЂЂ"}},
        ReadCase{"LeadByteF5", "\xF5\x80\x80\x80", {"хЂЂЂ"}},
        ReadCase{"CutShortAtEndOfFile", "ab\xD0", {"abР"}},
        ReadCase{"CutShortByLineEnd", "\xD0\r\n\x9F", {"Р", "џ"}},
        // Only the two bytes of a UTF-16 byte-order mark at the very start make a file UTF-16.
        ReadCase{"YaAlone", "\xFF", {"я"}},
        ReadCase{"YaThenOtherLetter", "\xFF\xE0\r\n\xFE\xFF", {"яа", "юя"}},
        ReadCase{"YuThenOtherLetter", "\xFE\xFE\xFF", {"ююя"}},
        ReadCase{"YaYuAfterLineEnd", "\r\n\xFF\xFE", {"", "яю"}},
        // A Windows-1251 file that begins with "яю" or "юя" has the bytes of a UTF-16 byte-order mark
        // and is read as UTF-16. No Russian word begins with either pair, so no list of Russian words
        // is taken for UTF-16.
        ReadCase{"YaYuAtStartIsUtf16", "\xFF\xFE\xE0\x00"s, {"à"}},
        ReadCase{"YuYaAtStartIsUtf16", "\xFE\xFF\x04\x30", {"а"}}),
    RowName<ReadCase>);

// A list read as Windows-1251 says which of its lines first is not UTF-8, so that a user whose UTF-8
// list holds one stray byte learns where it is; one byte is enough, and a UTF-8 or UTF-16 list says
// nothing. Line ends count as in the split: a CR LF is one.
struct NotUtf8Case {
  std::string name;
  std::string bytes;
  std::size_t line;  // 0: no note
};

void PrintTo(const NotUtf8Case& c, std::ostream* out) { *out << c.name; }

class NamesFirstLineNotUtf8 : public InFreshFolder, public testing::WithParamInterface<NotUtf8Case> {};

TEST_P(NamesFirstLineNotUtf8, WhenReadAsWindows1251) {
  WriteFile("web.txt", GetParam().bytes);
  const LineList list = LoadLineList("web.txt");
  EXPECT_EQ(list.first_line_not_utf8(), GetParam().line);
  const std::string note = Windows1251Note("web.txt", list);
  if (GetParam().line == 0) {
    EXPECT_EQ(note, "");
  } else {
    EXPECT_EQ(note, "\"web.txt\" is not UTF-8 throughout (line " + std::to_string(GetParam().line) +
                        " is not), so all of it was read as Windows-1251");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, NamesFirstLineNotUtf8,
    testing::Values(NotUtf8Case{"Utf8", "Привет\r\nмир\r\n", 0}, NotUtf8Case{"Utf16", "\xFF\xFE\x30\x04"s, 0},
                    NotUtf8Case{"StrayByteOnLineThree", "Привет\r\nмир\r\nab\xE9\r\nещё\r\n", 3},
                    NotUtf8Case{"StrayByteOnLineOne", "\xE9", 1},
                    NotUtf8Case{"CutSequenceAfterLoneCrs", "a\rb\r\r\xD0", 4},
                    NotUtf8Case{"LfLineEnds", "a\nb\n\xFF\n", 3},
                    NotUtf8Case{"ByteOrderMarkThenStrayByte", std::string(kByteOrderMark) + "a\r\n\xFF", 2}),
    RowName<NotUtf8Case>);

// A LineDecoder takes the bytes of a file in pieces. Each row goes through one whole, cut in two at
// every place, and in pieces of each size from one byte up with a wrong idea of the file's size; the
// entries must not depend on where the pieces end.
class DecodesInPieces : public testing::TestWithParam<ReadCase> {};

TEST_P(DecodesInPieces, WhereverThePiecesEnd) {
  const std::string_view bytes = GetParam().bytes;
  const std::vector<std::string>& expected = GetParam().entries;
  EXPECT_EQ(DecodeLineList(bytes), expected) << "all at once";
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    LineDecoder decoder(bytes.size());
    decoder.Feed(bytes.substr(0, cut));
    decoder.Feed(bytes.substr(cut));
    EXPECT_EQ(decoder.Finish(), expected) << "cut after byte " << cut;
  }
  for (std::size_t piece = 1; piece < bytes.size(); ++piece) {
    LineDecoder in_pieces(1 << 20);
    for (std::size_t i = 0; i < bytes.size(); i += piece) in_pieces.Feed(bytes.substr(i, piece));
    EXPECT_EQ(in_pieces.Finish(), expected) << "in pieces of " << piece << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, DecodesInPieces,
    testing::Values(
        ReadCase{"NoBytes", "", {}}, ReadCase{"CrLfAfterEveryLine", "ab\r\ncd\r\n", {"ab", "cd"}},
        ReadCase{"CarriageReturnThenCrLf", "a\r\r\nb", {"a", "", "b"}},
        ReadCase{"LineFeedsAfterCrLf", "a\r\n\nb\n", {"a", "", "b"}},
        ReadCase{"LineFeedsAlone", "ab\ncd\n\n", {"ab", "cd", ""}},
        ReadCase{"Utf8Sequences", "Привет\r\n😀", {"Привет", "😀"}},
        ReadCase{"ByteOrderMark", std::string(kByteOrderMark) + "a\r\nb", {"a", "b"}},
        ReadCase{"ByteOrderMarkOnly", std::string(kByteOrderMark), {""}},
        ReadCase{"Windows1251ByteInLastLine", "Привет\r\nab\xE9", {"РџСЂРёРІРµС‚", "abй"}},
        ReadCase{"ByteOrderMarkInWindows1251", std::string(kByteOrderMark) + "a\r\n\xFF", {"п»їa", "я"}},
        ReadCase{"CutShortByLineEnd", "\xD0\r\n\x9F", {"Р", "џ"}},
        ReadCase{"Utf16LittleEndian", Le(u"Привет\r\n😀\r"), {"Привет", "😀"}},
        ReadCase{"Utf16BigEndian", Be(u"a\r\n😀\nб"), {"a", "😀", "б"}},
        ReadCase{"Utf16ByteOrderMarkOnly", "\xFF\xFE", {""}},
        ReadCase{"Utf16OddFinalByte", Be(u"б\r\n") + "b", {"б", "\uFFFD"}},
        ReadCase{"Utf16LoneSurrogate", Le(u"a"s + kHighSurrogate + u"\r\n"), {"a\uFFFD"}}),
    RowName<ReadCase>);

// A list built from texts, as the run's tests build theirs, ends each with a lone CR; the texts must
// come back as they were whatever line-end bytes they hold, and at() must refuse an index that names
// no entry.
TEST(LineListFromTexts, GivesBackEveryText) {
  const std::vector<std::string> texts = {"", "a\r", "\rb", "c\r\n", "\n", "\r\n\r", "\0"s, "d\n"};
  const LineList list(texts);
  ASSERT_EQ(list.size(), texts.size());
  EXPECT_EQ(list, texts);
  EXPECT_EQ(list.ToStrings(), texts);
  EXPECT_EQ(list, LineList({"", "a\r", "\rb", "c\r\n", "\n", "\r\n\r", "\0"sv, "d\n"}));
  EXPECT_NE(list, LineList({"", "a\r"}));
  EXPECT_EQ(list.at(7), "d\n");
  EXPECT_THROW(list.at(8), std::out_of_range);
  EXPECT_TRUE(LineList().empty());
  EXPECT_THROW(LineList().at(0), std::out_of_range);
}

// A way in which a file cannot be read, set up in the working folder, and what the user is told.
struct FailureCase {
  std::string name;
  std::function<void()> make_file;
  FileError::Cause cause;
  std::string cause_text;
  bool denied_only_to_non_root = false;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class RefusesFile : public InFreshFolder, public testing::WithParamInterface<FailureCase> {};

TEST_P(RefusesFile, NamingFileFolderAndCause) {
  const FailureCase& row = GetParam();
  row.make_file();
  if (row.denied_only_to_non_root && geteuid() == 0) {
    fs::permissions(folder(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    const auto [cause, message] = ErrorAsNobody<FileError>([] { LoadLineList("site.txt"); });
    EXPECT_EQ(cause, static_cast<int>(row.cause)) << message;
    EXPECT_EQ(message, "Cannot load \"site.txt\" from " + folder().string() + ": " + row.cause_text + ".");
    return;
  }
  try {
    LoadLineList("site.txt");
    FAIL() << "site.txt was loaded";
  } catch (const FileError& error) {
    EXPECT_EQ(error.cause(), row.cause);
    EXPECT_EQ(error.file_name(), "site.txt");
    EXPECT_EQ(error.folder(), folder().string());
    EXPECT_EQ(error.cause_text(), row.cause_text);
    EXPECT_EQ(std::string(error.what()),
              "Cannot load \"site.txt\" from " + folder().string() + ": " + row.cause_text + ".");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RefusesFile,
    testing::Values(FailureCase{"Missing", [] { WriteFile("web.txt", "a"); }, FileError::Cause::NotFound,
                                "there is no such file"},
                    FailureCase{"LinkToMissingFile", [] { fs::create_symlink("gone.txt", "site.txt"); },
                                FileError::Cause::NotFound, "there is no such file"},
                    FailureCase{"NoReadPermission",
                                [] {
                                  WriteFile("site.txt", "a");
                                  fs::permissions("site.txt", fs::perms::none);
                                },
                                FileError::Cause::PermissionDenied, "you have no permission to read it",
                                true},
                    FailureCase{"Folder", [] { fs::create_directory("site.txt"); },
                                FileError::Cause::IsAFolder, "it is a folder, not a file"},
                    // A pipe without a writer would block the open for ever; a device may never end.
                    FailureCase{"Pipe", [] { ASSERT_EQ(mkfifo("site.txt", 0600), 0); },
                                FileError::Cause::NotARegularFile, "it is not a regular file"},
                    FailureCase{"LinkToEndlessDevice", [] { fs::create_symlink("/dev/zero", "site.txt"); },
                                FileError::Cause::NotARegularFile, "it is not a regular file"},
                    FailureCase{"LinkToEmptyDevice", [] { fs::create_symlink("/dev/null", "site.txt"); },
                                FileError::Cause::NotARegularFile, "it is not a regular file"},
                    FailureCase{"ZeroBytes", [] { WriteFile("site.txt", ""); }, FileError::Cause::Empty,
                                "the file is empty"},
                    // Reading the start of one's own memory file fails: nothing is mapped at address 0.
                    FailureCase{"ReadError", [] { fs::create_symlink("/proc/self/mem", "site.txt"); },
                                FileError::Cause::Failed, "reading it failed (Input/output error)"}),
    RowName<FailureCase>);

using LoadsLargeFile = InFreshFolder;

TEST_F(LoadsLargeFile, OfOneMillionLines) {
  constexpr int kLines = 1'000'000;
  std::string bytes;
  bytes.reserve(kLines * 40);
  for (int i = 0; i < kLines; ++i) bytes += "https://example.com/q?" + std::to_string(i) + "&site=\r\n";
  WriteFile("web.txt", bytes);

  const LineList entries = LoadLineList("web.txt");

  ASSERT_EQ(entries.size(), static_cast<std::size_t>(kLines));
  EXPECT_EQ(entries.front(), "https://example.com/q?0&site=");
  EXPECT_EQ(entries[123'456], "https://example.com/q?123456&site=");
  EXPECT_EQ(entries.back(), "https://example.com/q?999999&site=");
}

TEST_F(LoadsLargeFile, OfOneHundredMegabyteLine) {
  constexpr std::size_t kSize = 100 * 1024 * 1024;
  std::string bytes(kSize, 'x');
  bytes.front() = 'a';
  bytes.back() = 'z';
  WriteFile("web.txt", bytes + "\r\n");

  const LineList entries = LoadLineList("web.txt");

  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].size(), kSize);
  EXPECT_TRUE(entries[0] == bytes) << "the entry differs from the line written";
}

// Large files: the code page is decided by the last line, and long lines lie between short ones. Rows
// are made when they run and compared without printing megabytes when they differ.
struct LargeCase {
  std::string name;
  std::function<ReadCase()> make;
};

void PrintTo(const LargeCase& c, std::ostream* out) { *out << c.name; }

class ReadsLargeFile : public InFreshFolder, public testing::WithParamInterface<LargeCase> {};

TEST_P(ReadsLargeFile, AsItWouldASmallOne) {
  const ReadCase row = GetParam().make();
  WriteFile("web.txt", row.bytes);
  const LineList entries = LoadLineList("web.txt");
  ASSERT_EQ(entries.size(), row.entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    ASSERT_TRUE(entries[i] == row.entries[i]) << "entry " << i << " differs; it has " << entries[i].size()
                                              << " bytes, " << row.entries[i].size() << " expected";
  }
}

ReadCase Utf8LinesThenOneWindows1251Byte() {
  ReadCase row{"", std::string(kByteOrderMark), {}};
  for (int i = 0; i < 100'000; ++i) {
    row.bytes += "Привет " + std::to_string(i) + "\r\n";
    row.entries.push_back("РџСЂРёРІРµС‚ " + std::to_string(i));
  }
  row.entries.front() = "п»ї" + row.entries.front();
  row.bytes += "\xE9";
  row.entries.push_back("й");
  return row;
}

ReadCase LongLinesBetweenShortOnes(std::string_view last_line, std::string_view last_entry) {
  std::string first(3'000'007, 'x');
  std::string second(1'500'001, 'y');
  first[1'234'567] = 'a';
  second.back() = 'b';
  return ReadCase{"",
                  "a\r\n" + first + "\r\nb\r" + second + "\r\n" + std::string(last_line),
                  {"a", first, "b", second, std::string(last_entry)}};
}

// Lines of every length from 1 to 100 with CR, LF and CR LF ends in turn, over more than one piece of
// the reader's, so that a CR LF falls across every kind of border it has. No line is empty: a CR before
// an empty line ended by a LF would be one CR LF.
ReadCase EveryLineEndAtEveryOffset(std::string_view last_line, std::string_view last_entry) {
  constexpr std::string_view kEnds[] = {"\r", "\n", "\r\n"};
  ReadCase row;
  for (int i = 0; row.bytes.size() < 200'000; ++i) {
    const std::string line(static_cast<std::size_t>(1 + i % 100), static_cast<char>('a' + i % 26));
    row.bytes += line;
    row.bytes += kEnds[i % 3];
    row.entries.push_back(line);
  }
  row.bytes += last_line;
  row.entries.emplace_back(last_entry);
  return row;
}

INSTANTIATE_TEST_SUITE_P(
    ManyReads, ReadsLargeFile,
    testing::Values(
        LargeCase{"Windows1251ByteAtTheEnd", Utf8LinesThenOneWindows1251Byte},
        LargeCase{"EveryLineEndInUtf8", [] { return EveryLineEndAtEveryOffset("ё", "ё"); }},
        LargeCase{"EveryLineEndInWindows1251", [] { return EveryLineEndAtEveryOffset("\xB8", "ё"); }},
        LargeCase{"EveryLineEndInUtf16",
                  [] {
                    ReadCase row = EveryLineEndAtEveryOffset("", "");
                    row.bytes = Be(std::u16string(row.bytes.begin(), row.bytes.end()) + u"ё");
                    row.entries.back() = "ё";
                    return row;
                  }},
        LargeCase{"LongLinesInUtf8", [] { return LongLinesBetweenShortOnes("ё", "ё"); }},
        LargeCase{"LongLinesInWindows1251", [] { return LongLinesBetweenShortOnes("\xB8", "ё"); }}),
    RowName<LargeCase>);

}  // namespace
}  // namespace tav
