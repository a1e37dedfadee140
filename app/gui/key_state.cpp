/*
 * Asks the X server through XKB whether the Num Lock indicator is lit; a build without X11,
 * another Qt platform or a missing display connection gives no answer.
 */
#include "gui/key_state.h"

#include <QGuiApplication>

#ifdef TALLIX_HAVE_X11
#include <QtGui/qguiapplication_platform.h>
#include <X11/XKBlib.h>
#endif

std::optional<bool> ReadNumLock() {
#ifdef TALLIX_HAVE_X11
  if (QGuiApplication::platformName() != QLatin1String("xcb"))
    return std::nullopt;
  auto *X11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  Display *Connection = X11 ? X11->display() : nullptr;
  if (Connection == nullptr)
    return std::nullopt;
  // The atom is looked up once per process, on the first call.
  static const Atom NumLock = XInternAtom(Connection, "Num Lock", False);
  Bool State = False;
  int Index = 0;
  if (NumLock == None || !XkbGetNamedIndicator(Connection, NumLock, &Index,
                                               &State, nullptr, nullptr))
    return std::nullopt;
  return State != False;
#else
  return std::nullopt;
#endif
}
