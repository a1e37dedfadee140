// Tallix: a notepad calculator. One expression per line; Enter evaluates it.
#include <QApplication>

#include "gui/tform1.h"

int main(int argc, char **argv) {
  QApplication Application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tallix"));
  QApplication::setApplicationVersion(QStringLiteral("4.76"));
  Tform1 Form;
  Form.show();
  return Application.exec();
}
