#include <exception>
#include <iostream>

#include "app/Startup.h"

int main(int argc, char** argv) {
    try {
        return kolebnik::app::Run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "kolebnik: " << error.what() << '\n';
        return 1;
    }
}
