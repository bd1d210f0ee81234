#include "app/program_entry.h"
#include "toolkit/fonts.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    InstallApplicationFonts();
    return ProgramEntry();
}
