RC low-pass filter driven by a pulse
* A 1 kOhm / 1 nF low-pass (time constant 1 us) charged and discharged by a 5 us pulse.
V1 in 0 PULSE(0 1 0 1n 1n 5u 10u)
R1 in out 1k
C1 out 0 1n
.tran 10n 20u
.end
