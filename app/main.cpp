// The viewer's entry point: start-up in the order the program's modules need.
#include <QApplication>

#include "Graphics.h"

int main(int argc, char** argv)
{
    RegisterPlatformPictureFormats();
    QApplication app(argc, argv);
    return 0;
}
