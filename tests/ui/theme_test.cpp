// The two themes, the terminal palette and its blend, the state colours, the monospace font and
// the cross-fade between themes.
#include <QApplication>
#include <QFontInfo>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <gtest/gtest.h>

#include "theme/app_theme.h"
#include "theme/control_sheet.h"
#include "theme/terminal_palette.h"
#include "theme/theme_fade.h"

namespace quorl {
namespace {

TEST(TerminalPalette, LerpMovesEveryColourChannelByChannel) {
  const TerminalPalette dark = TerminalPalette::dark();
  const TerminalPalette light = TerminalPalette::light();
  EXPECT_EQ(dark.lerp(light, 0), dark);
  EXPECT_EQ(dark.lerp(light, 1), light);
  const TerminalPalette half = dark.lerp(light, 0.5);
  // background #04091A → #FAFBFF, error #FF7B8A → #C5283D
  EXPECT_NEAR(half.background.red(), (0x04 + 0xFA) / 2, 1);
  EXPECT_NEAR(half.background.green(), (0x09 + 0xFB) / 2, 1);
  EXPECT_NEAR(half.background.blue(), (0x1A + 0xFF) / 2, 1);
  EXPECT_NEAR(half.error.red(), (0xFF + 0xC5) / 2, 1);
  EXPECT_NEAR(half.error.green(), (0x7B + 0x28) / 2, 1);
  EXPECT_NEAR(half.accent.blue(), (0xFF + 0xFE) / 2, 1);
  // Every one of the ten moves, not just the first few.
  const QColor TerminalPalette::*roles[] = {&TerminalPalette::background, &TerminalPalette::panel,
                                            &TerminalPalette::rx,         &TerminalPalette::tx,
                                            &TerminalPalette::muted,      &TerminalPalette::notice,
                                            &TerminalPalette::ok,         &TerminalPalette::warn,
                                            &TerminalPalette::error,      &TerminalPalette::accent};
  for (auto role : roles) {
    const QColor a = dark.*role, b = light.*role, m = half.*role;
    EXPECT_NEAR(m.red(), (a.red() + b.red()) / 2.0, 1) << (a.name() + " → " + b.name()).toStdString();
    EXPECT_NEAR(m.green(), (a.green() + b.green()) / 2.0, 1) << (a.name() + " → " + b.name()).toStdString();
    EXPECT_NEAR(m.blue(), (a.blue() + b.blue()) / 2.0, 1) << (a.name() + " → " + b.name()).toStdString();
    EXPECT_EQ(m.alpha(), 255);
  }
  // Out-of-range fractions stay at the ends.
  EXPECT_EQ(dark.lerp(light, 1.7), light);
  EXPECT_EQ(dark.lerp(light, -0.3), dark);
}

TEST(TerminalPalette, StateColours) {
  struct Case {
    LinkState state;
    QColor TerminalPalette::*role;
  };
  const Case cases[] = {
      {LinkState::connected, &TerminalPalette::ok},      {LinkState::connecting, &TerminalPalette::warn},
      {LinkState::listening, &TerminalPalette::warn},    {LinkState::reconnecting, &TerminalPalette::warn},
      {LinkState::error, &TerminalPalette::error},       {LinkState::idle, &TerminalPalette::muted},
  };
  for (const TerminalPalette& palette : {TerminalPalette::dark(), TerminalPalette::light()}) {
    for (const Case& c : cases) {
      EXPECT_EQ(palette.stateColor(c.state), palette.*(c.role)) << linkStateName(c.state);
    }
  }
  // In the dark palette warn and tx share a colour, so check one state against a distinct value.
  EXPECT_EQ(TerminalPalette::dark().stateColor(LinkState::connected), QColor(0x4BE3A2));
  EXPECT_EQ(TerminalPalette::light().stateColor(LinkState::idle), QColor(0x7C89A6));
}

TEST(AppTheme, MonospaceFontResolvesToAFixedPitchFace) {
  const QFont font = AppTheme::monospaceFont(13);
  EXPECT_EQ(AppTheme::monospaceFamilies().back(), "monospace");
  const QFontInfo info(font);
  EXPECT_TRUE(info.fixedPitch()) << info.family().toStdString();
  const QFontMetrics metrics(font);
  EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("iiii")), metrics.horizontalAdvance(QStringLiteral("WWWW")))
      << info.family().toStdString();
  // Hex columns and Cyrillic both come out of the same face.
  EXPECT_TRUE(metrics.inFontUcs4(U'Ж'));
}

TEST(AppTheme, ApplyGivesTheStockWidgetsTheThemeColours) {
  auto& app = *qApp;
  for (const AppTheme& theme : {AppTheme::dark(), AppTheme::light()}) {
    theme.apply(app);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), theme.pageBackground());
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), theme.scheme().primary);
    // The sheet goes to the windows and controls, not to the application (ControlSheet).
    EXPECT_TRUE(app.styleSheet().isEmpty());
    EXPECT_TRUE(ControlSheet::shared().sheet().contains(theme.scheme().primary.name(), Qt::CaseInsensitive));
    EXPECT_EQ(app.style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 500);
  }
  EXPECT_NE(AppTheme::dark().toolkitPalette().color(QPalette::Text),
            AppTheme::light().toolkitPalette().color(QPalette::Text));
}

TEST(ThemeFade, ChangingThemeCrossFadesThePaletteAndNotifies) {
  // A slow fade, so that a busy machine still sees steps on the way.
  constexpr int kSlowFadeMs = 3000;
  ThemeFade fade(AppTheme::dark(), nullptr, kSlowFadeMs);
  QSignalSpy changed(&fade, &ThemeFade::changed);
  std::vector<AppTheme> seen;
  QObject::connect(&fade, &ThemeFade::changed, [&] { seen.push_back(fade.theme()); });

  fade.setTheme(AppTheme::light());
  EXPECT_TRUE(fade.isFading());
  EXPECT_EQ(fade.target(), AppTheme::light());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.empty(); }, kSlowFadeMs));
  // A step well into the fade (the very first may still round to the old colours) lies strictly
  // between the two themes, in the terminal colours as in the rest.
  QTest::qWait(kSlowFadeMs / 5);
  ASSERT_TRUE(fade.isFading());
  const TerminalPalette dark = TerminalPalette::dark(), light = TerminalPalette::light();
  const auto between = [](const QColor& c, const QColor& a, const QColor& b) {
    return c != a && c != b && c.red() >= std::min(a.red(), b.red()) && c.red() <= std::max(a.red(), b.red()) &&
           c.blue() >= std::min(a.blue(), b.blue()) && c.blue() <= std::max(a.blue(), b.blue());
  };
  const AppTheme& step = seen.back();
  EXPECT_TRUE(between(step.palette().background, dark.background, light.background));
  EXPECT_TRUE(between(step.palette().rx, dark.rx, light.rx));
  EXPECT_TRUE(between(step.pageBackground(), AppTheme::dark().pageBackground(), AppTheme::light().pageBackground()));
  EXPECT_TRUE(between(step.scheme().surface, AppTheme::dark().scheme().surface, AppTheme::light().scheme().surface));
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), step.pageBackground());

  ASSERT_TRUE(QTest::qWaitFor([&] { return !fade.isFading(); }, 4 * kSlowFadeMs));
  EXPECT_EQ(fade.theme(), AppTheme::light());
  EXPECT_FALSE(fade.theme().isDark());
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), AppTheme::light().pageBackground());

  // Idle afterwards: nothing more is announced.
  const int after = int(changed.count());
  QTest::qWait(300);
  EXPECT_EQ(changed.count(), after);

  // Without animation the new theme is there at once.
  fade.setTheme(AppTheme::dark(), false);
  EXPECT_FALSE(fade.isFading());
  EXPECT_EQ(fade.theme(), AppTheme::dark());
}

}  // namespace
}  // namespace quorl
