# Every target of the project builds with the same warning set. CI adds -Werror through
# CXXFLAGS, so a warning fails the build there without breaking a user's newer compiler.
add_compile_options(-Wall -Wextra -Wpedantic)
