#include "error_report.h"
#include "program.h"

int main(int argc, char** argv)
{
    kpw::Application app(argc, argv);
    const auto form1 = kpw::StartProgram();
    return app.exec();
}
