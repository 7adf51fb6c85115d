#include "main/entry.h"

int main(int argc, char** argv) { lumivaro::app_main(argc, argv); }
