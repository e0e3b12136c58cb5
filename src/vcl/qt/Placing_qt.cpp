#include <QTimer>
#include <memory>

#include "QtBackend.h"

namespace vclqt {

void PlaceFramed(QWidget* window, std::function<void()> place) {
  place();
  const QSize placed = window->frameGeometry().size();
  auto* timer = new QTimer(window);
  auto looks = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, window, [window, timer, place, placed, looks] {
    if (!window->isVisible() || ++*looks > 40) {
      timer->deleteLater();
    } else if (window->frameGeometry().size() != placed) {
      place();
      timer->deleteLater();
    }
  });
  timer->start(25);
}

}  // namespace vclqt
