// Ludorix, the game centre: shows the maker's games, starts and watches the
// IM client, and installs, updates and launches games.

#include <QApplication>

#include "Startup.h"

int main(int argc, char** argv) {
  QApplication qtApp(argc, argv);
  return ludorix::RunGameCentre();
}
