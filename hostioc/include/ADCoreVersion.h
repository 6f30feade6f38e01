/* Release of areaDetector ADCore that the host build stands in for. */
#ifndef ADCoreVersion_H
#define ADCoreVersion_H

#define ADCORE_VERSION 3
#define ADCORE_REVISION 9
#define ADCORE_MODIFICATION 0

#endif /* ADCoreVersion_H */
