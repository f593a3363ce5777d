# Terminal session, signal and speaker tests.
