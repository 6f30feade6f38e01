// A memory stream for each call, so that tests compare reports as strings.
#include "PrintedText.h"

#include <cstdlib>
#include <stdexcept>

std::string printedText(const std::function<void(FILE *)> &print)
{
    char *text = nullptr;
    size_t size = 0;
    FILE *fp = open_memstream(&text, &size);
    if (!fp)
        throw std::runtime_error("open_memstream failed");
    print(fp);
    fclose(fp);
    std::string result(text, size);
    free(text);
    return result;
}
