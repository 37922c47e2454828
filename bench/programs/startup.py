# An empty program: only the start-up and shut-down of the interpreter.
