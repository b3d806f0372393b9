#include "pages/builtin_pages.h"

#include <initializer_list>
#include <string>
#include <string_view>

#include "pages/number_text.h"
#include "pages/site_links.h"
#include "timing/waits.h"

namespace tav {
namespace {

// The pages are matched byte for byte by what shows them, so every blank below is deliberate: some
// closing tags carry a trailing blank and others do not, and the rule for "a" has seven blanks before its
// brace. None of the fragments holds a line break, because the whole page travels as one address.

std::string Join(std::initializer_list<std::string_view> fragments) {
  std::string text;
  for (std::string_view fragment : fragments) text += fragment;
  return text;
}

// Head, shared by both pages around each page's own font rules.

constexpr std::string_view kHeadOpening =
    "about:"
    "<html>"
    "<head>"
    "<style type=\"text/css\">"
    "body {overflow-y: visible;} "
    "a       { text-decoration: none; } "
    "a:hover { text-decoration: underline; } "
    "hr { color: white; }";

constexpr std::string_view kHeadClosing =
    "</style> "
    "</head> ";

constexpr std::string_view kIntroFontRules =
    "font { font-family: Arial, Tahoma, Helvetica; font-size: 12pt; color: black;}"
    "font.tav { font-family: Arial, Tahoma, Helvetica; font-size: 12pt; color: black;}";

// The plain font is white on the finish page, where the text stands on a dark cell.
constexpr std::string_view kFinishFontRules =
    "font { font-family: Arial, Tahoma, Helvetica; font-size: 12pt; color: white;}"
    "font.tav { font-family: Arial, Tahoma, Helvetica; font-size: 12pt; color: black;}"
    "font.cofee { font-family: Arial, Tahoma, Helvetica; font-size: 10pt; color: white;}";

std::string Head(std::string_view font_rules) { return Join({kHeadOpening, font_rules, kHeadClosing}); }

// Link rows of the intro page.

std::string LinkAnchor(const IntroLinkRow& row) {
  return Join({"<a href=\"", row.address, "\"><font>", row.caption, "</font></a>"});
}

std::string BoldLinkAnchor(const IntroLinkRow& row) {
  return Join({"<a href=\"", row.address, "\"><font><b>", row.caption, "</b></font></a>"});
}

// The opening of a full-width cell in a row of the first table, in the given colour.
constexpr std::string_view kRowOpenGreen =
    "<tr width=725><td bgcolor=\"#46CC89\" width=\"725\" align=center>";
constexpr std::string_view kRowOpenLightGreen =
    "<tr width=725><td bgcolor=\"#49D38E\" width=\"725\" align=center>";
constexpr std::string_view kRowOpenSpacer =
    "<tr width=725><td bgcolor=\"#E4FBE4\" width=\"725\" align=center>";

// Intro page, in seven pieces joined in order. The pieces do not follow the rows: a piece may end inside
// a row, and the next one goes on with it.

std::string IntroPiece1() { return Head(kIntroFontRules); }

constexpr std::string_view kIntroPiece2 =
    "<body bgcolor=#CCFFCC> "
    "<table border=0 cellpadding=0 cellspacing=0 width=100%>"
    "<tr width=725>"
    "<td bgcolor=\"#339966\" width=\"725\" align=center>"
    "<font>Скачать программу TAV с сайта</font>"
    "</td> "
    "</tr>"
    "<tr width=725>"
    "<td bgcolor=\"#E4FBE4\" width=\"725\" align=center>"
    "&nbsp;&nbsp;&nbsp;&nbsp;"
    "</td> ";

std::string IntroPiece3() {
  return Join({"</tr>",                                                               //
               kRowOpenGreen, LinkAnchor(kIntroLinkRows[0]), "</td> ", "</tr>",       //
               kRowOpenLightGreen, LinkAnchor(kIntroLinkRows[1]), "</td> ", "</tr>",  //
               kRowOpenGreen, LinkAnchor(kIntroLinkRows[2])});
}

std::string IntroPiece4() {
  return Join({"</td> ", "</tr>",                                                     //
               kRowOpenLightGreen, LinkAnchor(kIntroLinkRows[3]), "</td> ", "</tr>",  //
               kRowOpenSpacer, "&nbsp;&nbsp;&nbsp;&nbsp;", "</td>", "</tr>"});
}

std::string IntroPiece5() {
  return Join({kRowOpenLightGreen, BoldLinkAnchor(kIntroLinkRows[4]), "</td>", "</tr>",  //
               "</table>", "<p>&nbsp;&nbsp;</p>"});
}

// The caption's seconds are those of the wait while Extra Slow is ticked.
std::string IntroPiece6() {
  return Join(
      {"<table border=0 cellpadding=0 cellspacing=0 width=100%>"
       "<tr width=725>"
       "<td bgcolor=\"#255C41\" width=\"200\" align=center>"
       "<font>Extra Slow</font>"
       "</td>"
       "<td bgcolor=\"#54C88E\" width=\"525\" align=center>"
       "<font class=tav>Add site per ",
       std::to_string(kExtraSlowWait),
       " sek</font>"
       "</td>"
       "</tr>"
       "<tr width=725>"});
}

constexpr std::string_view kIntroPiece7 =
    "<td bgcolor=\"#255C41\" width=\"200\" align=center>"
    "<font>Multi Site</font>"
    "</td>"
    "<td bgcolor=\"#54C88E\" width=\"525\" align=center>"
    "<font class=tav>Add list of sites <i>site.txt</i></font>"
    "</td>"
    "</tr>"
    "</table>"
    "</body>"
    "</html>";

// Finish page, in four pieces with the two numbers between them. The numbers stand outside every font
// element, right after the font that introduces them.

std::string FinishPiece1() { return Head(kFinishFontRules); }

constexpr std::string_view kFinishPiece2 =
    "<body bgcolor=#CCFFCC> "
    "<table border=0 cellpadding=0 cellspacing=0 width=100%>"
    "<tr width=725>"
    "<td bgcolor=\"#339966\" width=\"725\" align=center>"
    "<p>&nbsp;&nbsp;&nbsp;&nbsp;</p>"
    "<p>&nbsp;&nbsp;&nbsp;&nbsp;</p>"
    "<font>Создано </font>";

constexpr std::string_view kFinishPiece3 =
    "<font> back линков на </font>"
    "<font>&nbsp;&nbsp;&nbsp;&nbsp;</font>";

constexpr std::string_view kFinishPiece4 =
    "<font> сайтах</font>"
    "<p>&nbsp;&nbsp;&nbsp;&nbsp;</p>"
    "</td> "
    "</tr> "
    "</table> "
    "</body>"
    "</html>";

}  // namespace

std::string BuildIntroPage() {
  return Join({IntroPiece1(), kIntroPiece2, IntroPiece3(), IntroPiece4(), IntroPiece5(), IntroPiece6(),
               kIntroPiece7});
}

std::string BuildFinishPage(std::int64_t backlinks, std::int64_t services) {
  return Join({FinishPiece1(), kFinishPiece2, NumberText(backlinks), kFinishPiece3, NumberText(services),
               kFinishPiece4});
}

}  // namespace tav
