// A one-line label that ends in an ellipsis only when its text does not fit.
#include <gtest/gtest.h>

#include <QFont>

#include "screens/elided_label.h"

namespace quorl {
namespace {

TEST(ElidedLabelTest, GivenTheWidthItAsksForItShowsTheWholeTextAndNarrowerItEndsInAnEllipsis) {
  const QString texts[] = {
      QStringLiteral("192.168.0.17:502"),
      QStringLiteral("Соединение закрыто удалённой стороной"),
      QStringLiteral("Mixed текст 12,5 кБ/с — ◂ ▸ ✓"),
      QStringLiteral("iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii"),
  };
  for (const double points : {9.0, 10.5, 11.25, 13.0}) {
    for (const QString& text : texts) {
      SCOPED_TRACE(text.toStdString() + " at " + std::to_string(points) + " pt");
      ElidedLabel label;
      QFont font = label.font();
      font.setPointSizeF(points);
      label.setFont(font);
      label.setText(text);
      label.resize(label.sizeHint());
      EXPECT_EQ(label.shownText().toStdString(), text.toStdString());
      label.resize(label.sizeHint().width() / 2, label.sizeHint().height());
      EXPECT_TRUE(label.shownText().endsWith(QChar(0x2026))) << label.shownText().toStdString();
      EXPECT_EQ(label.accessibleName(), text);  // a reader hears all of it
    }
  }
}

}  // namespace
}  // namespace quorl
