// The viewer's entry point: start-up in the order the program's modules need.
#include <QApplication>

#include "Graphics.h"
#include "pixtaJPegExif.h"
#include "pngcodec.h"
#include "pixtaOneInst.h"

int main(int argc, char** argv)
{
    // A second start hands its parameters to the running instance and ends here, before any
    // window or display connection exists.
    InitSingleInstance(argc, argv);
    RegisterPlatformPictureFormats();
    RegisterPngFormat();
    RegisterJpegFormats();
    QApplication app(argc, argv);
    return 0;
}
