// Benchmark floor: the program's toolkit, libraries, window, mode and view,
// with a frame of one triangle.
#include <GL/glut.h>

static void display()
{
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1.0f, 0.0f, 0.0f);
    glBegin(GL_TRIANGLES);
    glVertex2f(150.0f, 150.0f);
    glVertex2f(151.0f, 150.0f);
    glVertex2f(150.0f, 151.0f);
    glEnd();
    glFlush();
}

int main(int argc, char** argv)
{
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_SINGLE | GLUT_RGB);
    glutInitWindowSize(400, 400);
    glutInitWindowPosition(0, 0);
    glutCreateWindow("Vemra");
    glClearColor(1.0f, 1.0f, 1.0f, 0.0f);
    glMatrixMode(GL_PROJECTION);
    gluOrtho2D(0.0, 300.0, 0.0, 300.0);
    glutDisplayFunc(display);
    glutMainLoop();
    return 0;
}
