import os
import sys

# The tests' helpers sit beside them.
sys.path.insert(0, os.path.dirname(__file__))
