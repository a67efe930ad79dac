/*
 * Lets the reader pick a text from a menu and read it, for articles and interviews alike; the two
 * layouts supply all that differs. Run loops over menu keys, Open shows the text and ShowMenu then
 * rebuilds the screen, which the text has replaced. The selection counts from 1 and indexes the
 * entries, so titles and entries must match in number and order.
 */
#include "sections/text_section.h"

#include "assets/catalogue.h"

namespace retrace::sections {
namespace {

constexpr std::uint8_t kMenuPageLines = 25;

// Every text read from a block, with the lines that take in the next text's blank first line,
// stays inside the block.
constexpr bool InsideBlock(std::span<const TextEntry> entries, int block_lines) {
    // The sum is computed as int, so two 8-bit values cannot wrap. The last interview ends at 115
    // + 111 = 226, exactly the block's length.
    for (const TextEntry& e : entries) {
        if (e.first_line + e.lines_shown > block_lines) return false;
    }
    return true;
}
// ... and fits text memory when the reader copies it to row 1.
constexpr bool FitsTextMemory(std::span<const TextEntry> entries) {
    for (const TextEntry& e : entries) {
        if (e.lines_shown * textmode::kBytesPerLine > machine::kTextMemorySize) return false;
    }
    return true;
}
static_assert(InsideBlock(kArticleEntries, kArticleBlockLines));
static_assert(FitsTextMemory(kArticleEntries) && FitsTextMemory(kInterviewEntries));
static_assert(InsideBlock(kInterviewEntries, kInterviewBlockLines));

}  // namespace

// The titles and entries are spans over constants with static storage, so the layout can be copied
// and kept freely.
TextSectionLayout ArticlesLayout() {
    return {assets::Get(assets::Id::ArticlesMenuPage).data,
            assets::Get(assets::Id::ArticleTexts).data,
            kArticleTitles,
            kArticleEntries,
            61,
            2,
            false,
            24};
}

TextSectionLayout InterviewsLayout() {
    return {assets::Get(assets::Id::InterviewsMenuPage).data,
            assets::Get(assets::Id::InterviewTexts).data,
            kIntervieweeNames,
            kInterviewEntries,
            61,
            2,
            true,
            25};
}

// Also puts the selection back on entry 1, so a reader returning from any text starts at the top.
// Run draws the highlight.
void TextSection::ShowMenu() {
    screen_.ResetVideoMode();
    screen_.HideCursor();
    screen_.PageBlit(layout_.menu_page, kMenuPageLines, 1, 0);
    menu_.DrawAll();
    menu_selection_ = 1;
}

void TextSection::Open(const TextEntry& entry) {
    console_.TextBackground(0);
    // The block is one run of equal lines, so a text starts at its first line times the line size:
    // the second article begins 34 lines in.
    const std::uint8_t* text = layout_.text_block + entry.first_line * textmode::kBytesPerLine;
    if (entry.still) {
        screen_.PageBlit(text, entry.lines_shown, 1, 1);
        // A first read of 0 means a scan code follows; it is read too, or the menu would receive
        // it as a key. Any key leaves here, whereas the scroll reader would hold a short text
        // until Esc.
        if (console_.ReadKey() == 0) console_.ReadKey();
        screen_.ResetVideoMode();
    } else {
        screen_.ResetVideoMode();
        reader_.Run(text, entry.lines_shown, 1);
        screen_.SetTextMode();
    }
}

void TextSection::Run() {
    ShowMenu();
    const int count = menu_.count();
    for (;;) {
        menu_.Highlight(menu_selection_);
        menu_key_ = menubar::ReadMenuKey(console_);
        // Left and Right count as Up and Down only where the layout allows it; otherwise they
        // match no branch and the menu waits again.
        const bool previous = menu_key_ == menubar::kKeyUp ||
                              (layout_.sideways_keys && menu_key_ == menubar::kKeyLeft);
        const bool next = menu_key_ == menubar::kKeyDown ||
                          (layout_.sideways_keys && menu_key_ == menubar::kKeyRight);
        if (previous) {
            menu_.Restore(menu_selection_);
            menu_selection_ = menu_selection_ == 1 ? count : menu_selection_ - 1;
        } else if (next) {
            menu_.Restore(menu_selection_);
            menu_selection_ = menu_selection_ == count ? 1 : menu_selection_ + 1;
        } else if (menu_key_ == menubar::kKeyEnter) {
            Open(layout_.entries[menu_selection_ - 1]);
            ShowMenu();
        } else if (menu_key_ == menubar::kKeyEsc) {
            console_.TextBackground(0);
            screen_.ResetVideoMode();
            // Only leave_lines lines are drawn for the way out: 24 for the articles, 25 for the
            // interviews.
            screen_.PageBlit(layout_.menu_page, layout_.leave_lines, 1, 0);
            return;
        }
    }
}

}  // namespace retrace::sections
