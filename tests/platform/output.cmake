# Terminal output and profile tests.
