/*
 * Runs both text sections from one loop, with their differences held in a TextSectionLayout. Run
 * draws the page through ShowMenu, moves a 1-based selection and hands the chosen text to Open;
 * Open ends with a mode set, so Run calls ShowMenu again before it reads another key. The
 * compile-time checks keep each text inside its block and inside text memory, which is why Open
 * needs no range check of its own.
 */
#include "sections/text_section.h"

#include "assets/catalogue.h"

namespace retrace::sections {
namespace {

using assets::Fact;
using assets::Id;

// Every text read from a block, with the lines that take in the next text's blank first line,
// stays inside the block ...
constexpr bool InsideBlock(std::span<const assets::Text> texts, int block_lines) {
    for (const assets::Text& t : texts) {
        if (t.first_line + t.lines_shown > block_lines) return false;
    }
    return true;
}
// ... and fits text memory when the reader copies it to row 1.
constexpr bool FitsTextMemory(std::span<const assets::Text> texts) {
    for (const assets::Text& t : texts) {
        // At 160 bytes a line, 32 KB holds 204 whole lines, so passing this check also keeps the
        // cast to 8 bits in Open lossless.
        if (static_cast<std::size_t>(t.lines_shown) * textmode::kBytesPerLine >
            machine::kTextMemorySize) {
            return false;
        }
    }
    return true;
}
static_assert(InsideBlock(assets::kArticleTexts, Fact(Id::ArticleTexts).lines));
static_assert(InsideBlock(assets::kInterviewTexts, Fact(Id::InterviewTexts).lines));
static_assert(FitsTextMemory(assets::kArticleTexts) && FitsTextMemory(assets::kInterviewTexts));

}  // namespace

// The initialiser is positional: its values must stay in the order of the fields in
// TextSectionLayout.
TextSectionLayout ArticlesLayout() {
    return {assets::Get(Id::ArticlesMenuPage).data,
            static_cast<std::uint8_t>(Fact(Id::ArticlesMenuPage).lines),
            assets::Get(Id::ArticleTexts).data,
            assets::kArticlesMenu,
            assets::kArticleTexts,
            false,
            24};
}

TextSectionLayout InterviewsLayout() {
    return {assets::Get(Id::InterviewsMenuPage).data,
            static_cast<std::uint8_t>(Fact(Id::InterviewsMenuPage).lines),
            assets::Get(Id::InterviewTexts).data,
            assets::kInterviewsMenu,
            assets::kInterviewTexts,
            true,
            25};
}

void TextSection::ShowMenu() {
    screen_.ResetVideoMode();
    screen_.HideCursor();
    screen_.PageBlit(layout_.menu_page, layout_.menu_page_lines, 1, 0);
    menu_.DrawAll();
    // After a text is closed the highlight is back on the first entry, not on the one just read.
    menu_selection_ = 1;
}

void TextSection::Open(const assets::Text& text) {
    console_.TextBackground(0);
    const std::uint8_t* first = layout_.text_block + text.first_line * textmode::kBytesPerLine;
    const auto lines = static_cast<std::uint8_t>(text.lines_shown);
    if (text.still) {
        screen_.PageBlit(first, lines, 1, 1);
        // An extended key arrives as 0 and then a scan code; left unread, the second byte would
        // reach the menu as a key.
        if (console_.ReadKey() == 0) console_.ReadKey();
        screen_.ResetVideoMode();
    } else {
        screen_.ResetVideoMode();
        reader_.Run(first, lines, 1);
        screen_.SetTextMode();
    }
}

void TextSection::Run() {
    ShowMenu();
    const int count = menu_.count();
    for (;;) {
        menu_.Highlight(menu_selection_);
        menu_key_ = menubar::ReadMenuKey(console_);
        const bool previous = menu_key_ == menubar::kKeyUp ||
                              (layout_.sideways_keys && menu_key_ == menubar::kKeyLeft);
        const bool next = menu_key_ == menubar::kKeyDown ||
                          (layout_.sideways_keys && menu_key_ == menubar::kKeyRight);
        if (previous) {
            menu_.Restore(menu_selection_);
            // Restore needs the old number, so it comes before the change; Up on entry 1 wraps to
            // the last entry.
            menu_selection_ = menu_selection_ == 1 ? count : menu_selection_ - 1;
        } else if (next) {
            menu_.Restore(menu_selection_);
            menu_selection_ = menu_selection_ == count ? 1 : menu_selection_ + 1;
        } else if (menu_key_ == menubar::kKeyEnter) {
            Open(layout_.texts[menu_selection_ - 1]);
            ShowMenu();
        } else if (menu_key_ == menubar::kKeyEsc) {
            console_.TextBackground(0);
            screen_.ResetVideoMode();
            // The mode set has cleared text memory, so the page is put back for the caller's
            // ScrollTransition to slide away.
            screen_.PageBlit(layout_.menu_page, layout_.leave_lines, 1, 0);
            return;
        }
    }
}

}  // namespace retrace::sections
