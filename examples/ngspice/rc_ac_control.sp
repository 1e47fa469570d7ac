RC low-pass measured in a control block written in upper case
V1 in 0 DC 0 AC 1
R1 in out 1k
C1 out 0 1n
.control
AC DEC 10 1k 10MEG
MEAS AC F3DB WHEN VDB(OUT)=-3
MEAS AC GAIN_10K FIND VDB(OUT) AT=10k
Let Phase = 180/PI*CPH(V(OUT))
Print Phase[0] Phase[30]
Set Label = "Corner Found"
echo $label at $&f3db Hz
Echo Kept As Written
.endc
.end
