#include "MetadataManagerWindow.h"
#include "QuilloxApplication.h"

int main(int argc, char** argv)
{
    QuilloxApplication app(argc, argv);
    app.configure();

    // Declared after app so it is destroyed first, closing any playback window.
    MetadataManagerWindow window;
    app.adoptMainWindow(window);

    app.startTelemetry(window);
    return app.exec();
}
