// Placeholder run until the whole run lands: reads data1.json and prints whether it is well-formed.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "reader/check_document.h"

int main() {
  std::ifstream in("data1.json", std::ios::binary);
  if (!in) {
    std::cout << "No read file\n";
    return 2;
  }
  std::string document((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::cout << (reader::CheckDocument(document) ? "false" : "true") << "\n";
  return 0;
}
