# Signatures of the vaskel package, for editors and type checkers. The
# defaults are the module's own (vaskel.SETTINGS, and render's keywords).
import os
from typing import Dict, Optional, Union

import numpy as np
import numpy.typing as npt

__all__ = ["SETTINGS", "RenderError", "Vaskel", "__version__", "render"]

__version__: str

# Each setting's minimum, maximum, step and default, by its keyword.
SETTINGS: Dict[str, Dict[str, float]]

class RenderError(RuntimeError): ...

class Vaskel:
    phase_rate: float
    phase_depth: float
    flange_rate: float
    flange_depth: float
    delay_time: float
    delay_feedback: float
    mix: float
    def __init__(
        self,
        *,
        phase_rate: float = ...,
        phase_depth: float = ...,
        flange_rate: float = ...,
        flange_depth: float = ...,
        delay_time: float = ...,
        delay_feedback: float = ...,
        mix: float = ...,
    ) -> None: ...
    def process(
        self, x: npt.NDArray[Union[np.float32, np.float64]], sample_rate: float, reset: bool = True
    ) -> npt.NDArray[np.float32]: ...
    def __call__(
        self, x: npt.NDArray[Union[np.float32, np.float64]], sample_rate: float, reset: bool = True
    ) -> npt.NDArray[np.float32]: ...
    def reset(self) -> None: ...

def render(
    input: Union[str, os.PathLike[str]],
    output: Union[str, os.PathLike[str]],
    *,
    tail: float = ...,
    bits: Optional[int] = None,
    block: int = ...,
    phase_rate: float = ...,
    phase_depth: float = ...,
    flange_rate: float = ...,
    flange_depth: float = ...,
    delay_time: float = ...,
    delay_feedback: float = ...,
    mix: float = ...,
) -> None: ...
