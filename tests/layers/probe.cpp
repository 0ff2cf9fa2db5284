// Links one library and uses nothing of it: what it loads is what the library's link interface
// brings.
int main() {
    return 0;
}
