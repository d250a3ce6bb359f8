/*
 * Builds the Windows about page: a title, then a card between two greedy spacers. The card body
 * holds an identity column and a service column, separated by a thin rule, and most of its drawing
 * is done by PaintWidget pieces that are handed their own widget. A shared AboutModel connects the
 * page to the update thread. The constructor only keeps the checker; the first refresh starts it,
 * and later refreshes copy the model's one-time update line into the label and set the download
 * button's visibility. RatioRow keeps the card body's height tied to its width.
 */
#include "ui/about/win/about_page.hpp"

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "applog/applog.hpp"
#include "appversion/version.hpp"
#include "contracts/error.hpp"
#include "ui/pages/win/page_kit.hpp"
#include "ui/theme/colours.hpp"
#include "ui/theme/win/cards.hpp"
#include "ui/theme/win/gdi.hpp"
#include "ui/theme/win/paint_widget.hpp"
#include "uikit/dpi.hpp"
#include "uikit/spacer.hpp"

namespace talvex::ui {

namespace {

using uikit::BoxLayout;
using uikit::Orientation;

constexpr uikit::Alignment kAboutLeftTop{uikit::HorizontalAlignment::Left, uikit::VerticalAlignment::Top};
constexpr Colour kHeadingColour{23, 35, 59};
constexpr Colour kRuleColour{226, 232, 240};
constexpr int kServiceWidth = 380;
constexpr std::string_view kNotSetText = "未设置";
// These contact values come from build-time macros; an empty one is drawn as "未设置" through
// orNotSet.
constexpr std::string_view kWeChatContact = TALVEX_CONTACT_WECHAT;
constexpr std::string_view kQQContact = TALVEX_CONTACT_QQ;
constexpr std::string_view kGroupNumber = TALVEX_CONTACT_GROUP;

std::string_view orNotSet(std::string_view value) { return value.empty() ? kNotSetText : value; }

// If GetClientRect fails, the zeroed rectangle is returned, so a piece then paints nothing.
RECT clientOf(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  return rect;
}

int scaled(int units, int dpi) { return uikit::ScaleForDpi(units, dpi); }

// The row that holds the card: after each layout it fixes the card body's height to its width
// divided by 1.774, which asks for a layout again only when the width changed.
class RatioRow : public uikit::Composite {
 public:
  explicit RatioRow(uikit::Composite& parent) : uikit::Composite(parent) {}

  // The base layout runs first so the panel has its current width. That width is converted back to
  // base-DPI units so the ratio comes out the same at any scale. Example: at twice the base DPI, a
  // 1774-pixel width becomes 887 units, which gives a height of 500.
  void layoutChildren() override {
    uikit::Composite::layoutChildren();
    // Before buildCard hands over the panel, or before its window exists, there is nothing to
    // measure.
    if (panel == nullptr || panel->handle() == nullptr) return;
    const int dpi = panel->dpi();
    const int width = MulDiv(panel->clientSize().width, uikit::kBaseDpi, dpi);
    const std::optional<int> height = ratio_.heightFor(width);
    if (!height) return;
    // Setting the minimum and maximum to the same value fixes the height, whatever the box layout
    // would otherwise give it.
    panel->setMinimumSize({0, *height});
    panel->setMaximumSize({0, *height});
    // This asks for another layout only when the width changed. In that second pass heightFor sees
    // the same width and returns nothing, so the loop ends.
    panel->requestLayout();
  }

  uikit::Composite* panel = nullptr;

 private:
  PanelRatio ratio_;
};

// Draws a piece with the widget at hand (its fonts) and the DPI.
using PieceFn = std::function<void(PaintWidget& widget, HDC dc, int dpi)>;

// Returns null when the widget cannot be made. The paint function is handed the widget itself, so
// a piece can reach its handle and fonts.
PaintWidget* paintPiece(uikit::Composite& parent, int width, int height, PieceFn paint) {
  const contracts::Result<PaintWidget*> made = newPaintWidget(parent, width, height);
  if (!made) return nullptr;
  PaintWidget* widget = *made;
  widget->paintFn = [widget, paint = std::move(paint)](HDC dc, const RECT&, int dpi) { paint(*widget, dc, dpi); };
  return widget;
}

// The pointer is dropped; only rules and separators are drawn this way.
void solidPiece(uikit::Composite& parent, int width, int height, Colour colour) {
  paintPiece(parent, width, height,
             [colour](PaintWidget& widget, HDC dc, int) { gdiFillRect(dc, clientOf(widget.handle()), colour); });
}

// A white piece of the service column, its content drawn by `draw` over the client rectangle.
PaintWidget* textPiece(uikit::Composite& parent, int height, std::function<void(PaintWidget&, HDC, int, RECT)> draw) {
  // Every piece of this kind has the fixed service-column width and is filled white before `draw`
  // runs, so text never draws over stale pixels.
  return paintPiece(parent, kServiceWidth, height, [draw = std::move(draw)](PaintWidget& widget, HDC dc, int dpi) {
    const RECT client = clientOf(widget.handle());
    gdiFillRect(dc, client, kWhite);
    draw(widget, dc, dpi, client);
  });
}

PaintWidget* contactRow(uikit::Composite& parent, std::string_view label, std::string_view value) {
  // The label sits in a 48-unit column and the value starts at 60 units, cut with an ellipsis when
  // it is too long. The row is followed by a 1-unit rule, so each contact adds two pieces to the
  // column.
  PaintWidget* row = textPiece(parent, 31, [label, value](PaintWidget& widget, HDC dc, int dpi, RECT client) {
    // DT_NOPREFIX prints an '&' in a value as itself instead of underlining the next character.
    constexpr UINT kLine = DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX;
    HFONT font = widget.textFont(dpi, false);
    RECT caption = client;
    caption.right = caption.left + scaled(48, dpi);
    gdiDrawText(dc, label, font, colorTextSecondary, caption, kLine);
    RECT shown = client;
    shown.left += scaled(60, dpi);
    gdiDrawText(dc, orNotSet(value), font, kHeadingColour, shown, kLine | DT_END_ELLIPSIS);
  });
  solidPiece(parent, kServiceWidth, 1, kRuleColour);
  return row;
}

uikit::Label* styledLabel(uikit::Composite& parent, std::string_view text, Colour colour, uikit::FontSpec font) {
  // A contracts::Error from adding or styling the label is turned into a null result, so a missing
  // label does not stop the rest of the page.
  try {
    auto& label = parent.add<uikit::Label>(text);
    label.setTextColour(colour);
    label.setFont(std::move(font));
    return &label;
  } catch (const contracts::Error&) {
    return nullptr;
  }
}

// A white, vertical, top-left aligned column of fixed width; it returns null instead of throwing,
// and callers skip their column when it does.
uikit::Composite* column(uikit::Composite& parent, int width, int spacing) {
  try {
    auto& made = parent.add<uikit::Composite>();
    made.setBackground(kWhite);
    made.setFixedSize({width, 0});
    made.setLayout(
        BoxLayout(Orientation::Vertical).setMargins({0, 0, 0, 0}).setSpacing(spacing).setAlignment(kAboutLeftTop));
    return &made;
  } catch (const contracts::Error&) {
    return nullptr;
  }
}

}  // namespace

AboutPage::AboutPage(uikit::Composite& host, uikit::Window& owner, UpdateChecker checker)
    : model_(std::make_shared<AboutModel>(std::string(appversion::DisplayVersion()))) {
  const PageParts parts = newPage(host);
  // Only the page itself is required. Every later part may be missing without failing the
  // constructor.
  if (parts.page == nullptr) throw contracts::Error("about page could not be made");
  page_ = parts.page;
  if (parts.layout != nullptr) page_->setLayout(BoxLayout(*parts.layout).setSpacing(4));
  pageTitle(*page_, kAboutTitle, {});
  page_->addSpacer(uikit::Spacer::Greedy(Orientation::Vertical));
  const bool built = buildCard(*page_, owner);
  page_->addSpacer(uikit::Spacer::Greedy(Orientation::Vertical));
  // A card that failed to build, or an empty checker, leaves checker_ empty, so refresh never
  // starts a check.
  if (!built || !checker) return;
  checker_ = std::move(checker);
}

bool AboutPage::buildCard(uikit::Composite& page, uikit::Window& owner) {
  RatioRow* row = nullptr;
  try {
    row = &page.add<RatioRow>();
  } catch (const contracts::Error&) {
    return false;
  }
  row->setBackground(kPageBackground);
  row->setLayout(
      BoxLayout(Orientation::Horizontal).setMargins({18, 16, 18, 0}).setSpacing(0).setAlignment(kAboutLeftTop));
  // The card body becomes panel_. That body is the one the rule, both columns and the ratio act
  // on.
  const CardParts card = cardNoSpacer(*row, 0);
  if (card.body == nullptr) return false;
  panel_ = card.body;
  panel_->setLayout(
      BoxLayout(Orientation::Horizontal).setMargins({56, 48, 56, 48}).setSpacing(40).setAlignment(kAboutLeftTop));
  buildIdentity(*panel_, owner);
  panel_->addSpacer(uikit::Spacer::Greedy(Orientation::Horizontal));
  // A vertical rule, 1 wide and 300 high, between the identity column and the service column.
  solidPiece(*panel_, 1, 300, kRuleColour);
  const bool built = buildService(*panel_);
  // The panel is handed to the row last, so any layout of the row before this point skips the
  // ratio step.
  row->panel = panel_;
  return built;
}

void AboutPage::buildIdentity(uikit::Composite& body, uikit::Window& owner) {
  uikit::Composite* identity = column(body, 320, 6);
  if (identity == nullptr) return;
  // The icon is loaded at the scaled size on every paint and destroyed right after drawing, so a
  // DPI change simply draws at the new size.
  logo_ = paintPiece(*identity, 72, 72, [](PaintWidget& widget, HDC dc, int dpi) {
    gdiFillRect(dc, clientOf(widget.handle()), kWhite);
    const int side = scaled(72, dpi);
    // LoadImageW function (winuser.h): the executable's icon resource at the size asked for.
    auto* icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), L"APP", IMAGE_ICON, side, side, 0));
    if (icon == nullptr) return;
    DrawIconEx(dc, 0, 0, icon, side, side, 0, nullptr, DI_NORMAL);
    DestroyIcon(icon);
  });
  styledLabel(*identity, "TALVEX", kHeadingColour, {"Microsoft YaHei", 24, true});

  // If any part of the tagline fails, the rest of the tagline is skipped; the version, update line
  // and buttons below are still built.
  try {
    auto& tagline = identity->add<uikit::Composite>();
    tagline.setBackground(kWhite);
    tagline.setLayout(BoxLayout(Orientation::Horizontal)
                          .setMargins({0, 0, 0, 0})
                          .setSpacing(0)
                          .setAlignment({uikit::HorizontalAlignment::Left, uikit::VerticalAlignment::Center}));
    const uikit::FontSpec font{"Microsoft YaHei", 10, false};
    styledLabel(tagline, "稳定", colorTeal, font);
    styledLabel(tagline, "、", colorTextSecondary, font);
    styledLabel(tagline, "清晰", colorTeal, font);
    styledLabel(tagline, "的进程级代理管理工具", colorTextSecondary, font);
  } catch (const contracts::Error&) {
  }

  styledLabel(*identity, "版本 " + model_->version(), colorTextSecondary, {"Microsoft YaHei", 10, false});
  // The label starts with the checking text until a tick delivers the real line.
  updateLabel_ = mutedLabel(*identity, kCheckingText);
  updateBtn_ = primaryButton(*identity, "前往下载新版本", 0);
  if (updateBtn_ != nullptr) {
    // The button stays hidden until a line with buttonShown arrives. The click reads the model's
    // address at click time, so it opens whatever the finished check provided, or nothing.
    updateBtn_->setVisible(false);
    updateBtn_->Clicked().attach([model = model_] { openAboutLink(*model, AboutLink::Download); });
  }
  if (UiButton* logs = flatButton(*identity, "打开日志", 0)) {
    // The result of opening the logs is ignored; the button simply does nothing when that fails.
    logs->Clicked().attach([] { (void)applog::OpenLogs(); });
    try {
      // The tooltip is owned by the page through tips_. If it cannot be made, the button works
      // without a tip.
      tips_ = std::make_unique<uikit::ToolTip>(owner);
      tips_->setText(*logs, "打开运行日志所在位置（仅保留最近 3 天）");
    } catch (const contracts::Error&) {
    }
  }
}

bool AboutPage::buildService(uikit::Composite& body) {
  uikit::Composite* service = column(body, kServiceWidth, 10);
  if (service == nullptr) return false;
  heading_ = textPiece(*service, 22, [](PaintWidget& widget, HDC dc, int dpi, RECT client) {
    // A teal bar 4 units wide, from 2 to 20 units down, marks the heading; the text starts 12
    // units in.
    gdiFillRect(dc, {client.left, client.top + scaled(2, dpi), client.left + scaled(4, dpi), client.top + scaled(20, dpi)},
                colorTeal);
    RECT text = client;
    text.left += scaled(12, dpi);
    gdiDrawText(dc, "联系与服务", widget.textFont(dpi, true), kHeadingColour, text,
                DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
  });
  // The two contact rows are kept in contacts_.
  contacts_[0] = contactRow(*service, "微信", kWeChatContact);
  contacts_[1] = contactRow(*service, "QQ", kQQContact);
  if (UiButton* site = flatButton(*service, "访问官方网站", kServiceWidth)) {
    site->Clicked().attach([model = model_] { openAboutLink(*model, AboutLink::Site); });
  }
  if (UiButton* shop = primaryButton(*service, "购买节点", kServiceWidth)) {
    shop->Clicked().attach([model = model_] { openAboutLink(*model, AboutLink::Shop); });
  }
  group_ = textPiece(*service, 25, [](PaintWidget& widget, HDC dc, int dpi, RECT client) {
    // The group number falls back to "未设置" in the same way as the contact rows, centred and drawn
    // in bold teal.
    const std::string line = "交流群 " + std::string(orNotSet(kGroupNumber));
    gdiDrawText(dc, line, widget.textFont(dpi, true), colorTeal, client,
                DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX);
  });
  return true;
}

void AboutPage::refresh() {
  if (page_ == nullptr) return;
  // checker_ is non-empty only before the first refresh, so the check starts once, on the window
  // thread's first tick.
  if (checker_) {
    // Started from the first tick, once the shell has started the runtime: under Wine a check
    // started beside the runtime's start held that start up. The page lives as long as the
    // program; the thread shares the model and may outlive a check that hangs to its time limit.
    startUpdateCheck(model_, std::move(checker_)).detach();
    // A moved-from std::function is left valid but unspecified, so it is emptied explicitly to
    // keep a later refresh from starting a second check.
    checker_ = nullptr;
  }
  // tick yields a line only once; every later refresh costs one lock and returns here.
  const std::optional<UpdateLine> line = model_->tick();
  if (!line) return;
  if (updateLabel_ != nullptr) {
    updateLabel_->setText(line->text);
    updateLabel_->setTextColour(line->colour);
  }
  if (updateBtn_ != nullptr) updateBtn_->setVisible(line->buttonShown);
}

// The minimum is taken from the page's layout at the base DPI.
uikit::Size AboutPage::minimumSize() const { return page_->layoutItem(uikit::kBaseDpi).minimum; }

std::unique_ptr<Page> newAboutPage(uikit::Composite& host, uikit::Window& owner, UpdateChecker checker) {
  return std::make_unique<AboutPage>(host, owner, std::move(checker));
}

}  // namespace talvex::ui
